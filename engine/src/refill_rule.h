// When a stream's audio plays and when it waits for its buffer: the refill rule. Pure logic with
// one owner, the stream's decoder thread, which tells it what happened and publishes the word it
// answers; the audio callback only reads that word and plays or not (mpv decides its pause for
// the cache in its player thread the same way and leaves the output to play).
//
// A buffer that runs dry while the stream goes on (a link slower than the stream) waits until it
// holds a few seconds again, so the listener hears a few short pauses instead of a stutter. The
// wait is bounded in time as well: on a link far slower than the stream it plays what came after
// two seconds, so no single pause of a slow link is long.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelvorna {

enum class PlayMode : std::uint8_t {
    Stopped,   // the listener stopped it
    Starting,  // plays what comes as it comes: a press, or a new connection's burst
    Playing,   // plays; running dry starts a refill
    Refilling, // silent until the buffer holds enough again
};

// The one state word: the mode with the refill's target and progress, so that any reader sees
// the three together.
struct PlayWord {
    PlayMode mode = PlayMode::Starting;
    std::uint8_t percent = 100; // how far the refill has come; 100 unless refilling
    std::uint32_t target = 0;   // frames the refill waits for; 0 unless refilling

    std::uint64_t pack() const {
        return std::uint64_t(mode) | std::uint64_t(percent) << 8 | std::uint64_t(target) << 32;
    }
    static PlayWord unpack(std::uint64_t bits) {
        return {PlayMode(bits & 0xFF), std::uint8_t(bits >> 8 & 0xFF), std::uint32_t(bits >> 32)};
    }
    bool operator==(const PlayWord&) const = default;
};

class RefillRule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kSecond = 44100; // frames
    // Running dry before a device period has been heard is the first take finding the decoder
    // still at work on a press's, or a new connection's, first audio; from then on it is not.
    static constexpr std::size_t kPrimed = 4096;
    // A refill waits for this much audio,
    static constexpr std::size_t kTarget = 4 * kSecond;
    // or for this long, once at least kFloor has come.
    static constexpr Clock::duration kLongestWait = std::chrono::seconds(2);
    static constexpr std::size_t kFloor = kSecond / 2;
    // The output takes up to a device period (62-93 ms) at once, so it finds the buffer short up to
    // that much before the buffer would run dry at the stream's pace; from then on the owner looks
    // this often, so a refill is told while its silence is still on its way through what the
    // sound server holds, not after.
    static constexpr Clock::duration kOneTake = std::chrono::milliseconds(100);
    static constexpr Clock::duration kNearDryLook = std::chrono::milliseconds(20);

    // What the owner sees now.
    struct Facts {
        std::size_t buffered = 0; // frames waiting to be played
        std::uint64_t played = 0; // frames the output has taken in all
        std::uint32_t dry = 0;    // times the output found the buffer short while playing, in all
        bool ended = false;       // no more audio will come: what is left plays out
        Clock::time_point now{};
    };

    PlayWord word() const { return word_; }

    PlayWord play(const Facts& facts);    // the listener pressed play
    PlayWord stop();                      // the listener stopped
    PlayWord restart(const Facts& facts); // a new connection: its burst plays as it comes
    PlayWord update(const Facts& facts);  // after audio was added, or the owner woke
    // When the word may change with no more audio coming: the buffer runs dry, or a refill's
    // longest wait ends; the far future when only more audio can change it. The owner, waiting
    // for audio, looks again then.
    Clock::time_point due(const Facts& facts) const;

private:
    PlayWord playing(const Facts& facts);
    PlayWord refillFrom(const Facts& facts);

    PlayWord word_;
    std::uint64_t playedAtStart_ = 0;
    std::uint32_t dryAtPlaying_ = 0;
    Clock::time_point refillSince_{};
};

} // namespace zelvorna

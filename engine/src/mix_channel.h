// One stream's place in the mix: its PCM, its gain and the state word of its refill rule. Shared
// by the device layer (the audio callback) and the streams of the core library.
#pragma once

#include "pcm_ring.h"
#include "refill_rule.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelvorna {

// What the audio callback reads of a stream, and the facts it leaves for the stream's decoder
// thread, which alone decides whether the stream plays (RefillRule).
struct MixChannel {
    static constexpr std::size_t kSecond = RefillRule::kSecond;
    // The refill's target and the decoder's bursts beside it.
    static constexpr std::size_t kFrames = RefillRule::kTarget + 2 * kSecond;

    MixChannel() : pcm(kFrames) {}
    PcmRing pcm;
    // The gain asked for: any thread writes it; the callback moves towards it over one period.
    std::atomic<float> gain{1.0f};
    float appliedGain = 1.0f; // the callback's, or the output's while no callback runs

    // Written by the decoder thread only, read by any.
    PlayWord word() const { return PlayWord::unpack(word_.load(std::memory_order_acquire)); }
    void publish(PlayWord word) { word_.store(word.pack(), std::memory_order_release); }
    // Written by the callback only: how often it found fewer frames than it wanted while the
    // word said Playing.
    std::atomic<std::uint32_t> dry{0};

    // The output, while no callback runs: the channel joins the mix at the gain asked for.
    void joined(std::uint32_t deviceHolds) {
        appliedGain = gain.load(std::memory_order_relaxed);
        queuedAhead.store(deviceHolds, std::memory_order_relaxed);
    }
    // What the sound server holds of the mix before the listener hears it: a frame mixed is heard
    // once this many more have been mixed after it.
    std::atomic<std::uint32_t> queuedAhead{0};

    // When the device first took audio of this channel (steady clock, ns; 0: not yet), for the
    // benchmarks' timing marks: the callback stores it, the dispatcher reports it once.
    std::atomic<std::int64_t> firstMixedNs{0};
    bool firstMixReported = false; // dispatcher thread only

private:
    std::atomic<std::uint64_t> word_{PlayWord{}.pack()};
};

} // namespace zelvorna

// One stream's place in the mix: its PCM, its gain and the refill rule for a ring that runs dry.
// Shared by the device layer (the audio callback) and the streams of the core library.
#pragma once

#include "pcm_ring.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelvorna {

// What the audio callback reads of a stream: its PCM and its gain.
//
// A ring that runs dry while the stream goes on (a link slower than the stream) pauses the
// channel until it holds refillTarget frames again, so the listener hears a few long pauses
// instead of a stutter. The target grows after each underrun, since a link that was too slow
// once is likely to be again.
struct MixChannel {
    static constexpr std::size_t kSecond = 44100; // frames
    static constexpr std::size_t kFirstRefill = 2 * kSecond;
    static constexpr std::size_t kRefillStep = 3 * kSecond;
    static constexpr std::size_t kLongestRefill = 8 * kSecond;
    // The ring must hold the longest refill and some room for the decoder's bursts.
    static constexpr std::size_t kFrames = kLongestRefill + 2 * kSecond;

    MixChannel() : pcm(kFrames) {}
    PcmRing pcm;
    std::atomic<float> gain{1.0f};

    // Written by the audio callback while the channel is mixed, otherwise by the output under
    // the engine's lock; read by any thread.
    std::atomic<bool> refilling{false};
    std::atomic<std::size_t> refillTarget{0};
    // A full period has been mixed since the channel was added: a ring that is short before that
    // is still filling from the connection, not running dry.
    std::atomic<bool> primed{false};
    std::atomic<unsigned> underruns{0};
    // Set by the stream while its connection is made again: the new connection's burst plays as
    // it comes, as after a start, instead of waiting for a refill meant for a slow link.
    std::atomic<bool> connectionRestarted{false};

    // Audio callback: frames of this channel to mix now; 0 while it refills.
    std::size_t framesToMix(std::size_t wanted);
    // Audio callback: mixed of wanted frames were there.
    void noteMixed(std::size_t mixed, std::size_t wanted);
    // Not while mixed: starts over as a channel just added, with no refill pending.
    void restart();
    // 0 to 100: how far the refill has come (100 when none is under way).
    int refillPercent() const;

    // When the device first took audio of this channel (steady clock, ns; 0: not yet), for the
    // benchmarks' timing marks: the callback stores it, the dispatcher reports it once.
    std::atomic<std::int64_t> firstMixedNs{0};
    bool firstMixReported = false; // dispatcher thread only
};

inline std::size_t MixChannel::framesToMix(std::size_t wanted) {
    if (connectionRestarted.exchange(false, std::memory_order_relaxed)) {
        refilling.store(false, std::memory_order_relaxed);
        primed.store(false, std::memory_order_relaxed);
    }
    if (refilling.load(std::memory_order_relaxed)) {
        if (pcm.readable() < refillTarget.load(std::memory_order_relaxed) && !pcm.closed())
            return 0;
        refilling.store(false, std::memory_order_relaxed);
    }
    return wanted;
}

inline void MixChannel::noteMixed(std::size_t mixed, std::size_t wanted) {
    if (mixed == wanted) {
        primed.store(true, std::memory_order_relaxed);
        return;
    }
    if (!primed.load(std::memory_order_relaxed) || pcm.closed() ||
        refilling.load(std::memory_order_relaxed))
        return;
    const unsigned before = underruns.fetch_add(1, std::memory_order_relaxed);
    refillTarget.store(std::min(kFirstRefill + before * kRefillStep, kLongestRefill),
                       std::memory_order_relaxed);
    refilling.store(true, std::memory_order_relaxed);
}

inline void MixChannel::restart() {
    refilling = false;
    primed = false;
}

inline int MixChannel::refillPercent() const {
    const std::size_t target = refillTarget.load();
    if (!refilling.load() || target == 0)
        return 100;
    return int(std::min<std::size_t>(pcm.readable() * 100 / target, 99));
}

} // namespace zelvorna

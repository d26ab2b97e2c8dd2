// Single-producer single-consumer ring of stereo float frames: the decoder thread writes, the
// audio callback reads. Lock-free so the callback never blocks. Any thread may mark what waits
// as dropped (stale audio after a sleep); the reader skips it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvorna {

class PcmRing {
public:
    static constexpr int kChannels = 2;

    explicit PcmRing(std::size_t frames) : data_(frames * kChannels), frames_(frames) {}

    std::size_t capacity() const { return frames_; }
    std::uint64_t written() const { return written_.load(std::memory_order_acquire); }
    // The reader's position, dropped frames included: where markers of the written audio are met.
    std::uint64_t played() const { return read_.load(std::memory_order_acquire); }
    // Frames the consumer has mixed in all, dropped ones not counted: what has been heard.
    std::uint64_t mixed() const { return mixed_.load(std::memory_order_acquire); }
    std::size_t readable() const {
        const std::uint64_t w = written();
        return std::size_t(w - std::min(w, std::max(played(), dropTo())));
    }

    // Producer: copies up to n frames, returns how many fitted.
    std::size_t write(const float* in, std::size_t n) {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        n = std::min(n, frames_ - std::size_t(w - read_.load(std::memory_order_acquire)));
        forEachSpan(w, n, [&](std::size_t at, std::size_t count, std::size_t done) {
            std::copy_n(in + done * kChannels, count * kChannels, data_.data() + at * kChannels);
        });
        written_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: adds up to n frames into out, their gain going evenly from `from` to `to`, so
    // that a volume moved between two calls does not click; returns how many were there.
    std::size_t mixInto(float* out, std::size_t n, float from, float to) {
        const std::uint64_t r = std::max(read_.load(std::memory_order_relaxed), dropTo());
        n = std::min(n, std::size_t(written_.load(std::memory_order_acquire) - r));
        const float step = n > 0 ? (to - from) / float(n) : 0.0f;
        forEachSpan(r, n, [&](std::size_t at, std::size_t count, std::size_t done) {
            const float* source = data_.data() + at * kChannels;
            float* sink = out + done * kChannels;
            for (std::size_t i = 0; i < count; ++i) {
                const float gain = from + step * float(done + i + 1);
                sink[2 * i] += source[2 * i] * gain;
                sink[2 * i + 1] += source[2 * i + 1] * gain;
            }
        });
        read_.store(r + n, std::memory_order_release);
        mixed_.store(mixed_.load(std::memory_order_relaxed) + n, std::memory_order_release);
        return n;
    }

    // Producer: no frame will follow (the stream ended), so what is left plays out as it is.
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    // Any thread: what has been written so far will not be played; the consumer skips it at its
    // next read. What the producer writes afterwards plays.
    void dropWaiting() {
        const std::uint64_t upTo = written_.load(std::memory_order_acquire);
        std::uint64_t now = dropTo_.load(std::memory_order_relaxed);
        while (now < upTo && !dropTo_.compare_exchange_weak(now, upTo, std::memory_order_acq_rel))
            ;
    }

private:
    // The n frames from position `from` lie in at most two runs of the buffer: up to its end,
    // then from its start. One division per call instead of one per frame, and loops the
    // compiler can vectorise.
    template <typename Visit>
    void forEachSpan(std::uint64_t from, std::size_t n, Visit&& visit) const {
        const std::size_t at = std::size_t(from % frames_);
        const std::size_t first = std::min(n, frames_ - at);
        if (first > 0)
            visit(at, first, std::size_t(0));
        if (n > first)
            visit(std::size_t(0), n - first, first);
    }

    std::vector<float> data_;
    std::size_t frames_;
    std::atomic<std::uint64_t> written_{0}; // advanced by the decoder thread only
    std::atomic<std::uint64_t> read_{0};    // advanced by the audio callback only
    std::atomic<std::uint64_t> mixed_{0};   // advanced by the audio callback only
    std::atomic<std::uint64_t> dropTo_{0};  // raised by any thread, never lowered
    std::atomic<bool> closed_{false};

    std::uint64_t dropTo() const { return dropTo_.load(std::memory_order_acquire); }
};

} // namespace zelvorna

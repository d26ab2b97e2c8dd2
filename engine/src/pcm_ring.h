// Single-producer single-consumer ring of stereo float frames: the decoder thread writes, the
// audio callback reads. Lock-free so the callback never blocks.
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
    std::uint64_t played() const { return read_.load(std::memory_order_acquire); }
    std::size_t readable() const { return std::size_t(written() - played()); }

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

    // Consumer: adds up to n frames times gain into out, returns how many were there.
    std::size_t mixInto(float* out, std::size_t n, float gain) {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        n = std::min(n, std::size_t(written_.load(std::memory_order_acquire) - r));
        forEachSpan(r, n, [&](std::size_t at, std::size_t count, std::size_t done) {
            const float* from = data_.data() + at * kChannels;
            float* to = out + done * kChannels;
            for (std::size_t i = 0; i < count * kChannels; ++i)
                to[i] += from[i] * gain;
        });
        read_.store(r + n, std::memory_order_release);
        return n;
    }

    // Producer: no frame will follow (the stream ended), so what is left plays out as it is.
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    // Consumer, while no callback runs: drops what is waiting, so playing resumes at the newest.
    void discard() {
        read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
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
    std::atomic<bool> closed_{false};
};

} // namespace zelvorna

// Bounded byte FIFO between the download thread (writer) and the decoder thread (reader). A reader
// may wait for a good handful of bytes at once: the writer wakes it only when they are there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace zelvorna {

class ByteRing {
public:
    // Sets the size before any byte flows; slack lets a whole network chunk land past it.
    void reset(std::size_t nominal, std::size_t slack);

    std::size_t nominal() const;
    std::size_t size() const;
    std::size_t space() const; // room left, slack included

    // Writes all of it, or nothing when it does not fit (the caller then holds back).
    bool write(std::span<const std::uint8_t> in);

    // Blocks until some bytes, the end or an interrupt; 0 means end or interrupted.
    std::size_t read(std::uint8_t* out, std::size_t max);
    // The same, but waits until the ring holds at least `minimum` bytes (or has ended), and
    // gives up at deadline too (0 then, with nothing read).
    std::size_t readUntil(std::uint8_t* out, std::size_t max,
                          std::chrono::steady_clock::time_point deadline, std::size_t minimum = 1);

    // Blocks until it holds at least bytes, or is closed or interrupted.
    void waitUntilHolds(std::size_t bytes);

    void close();     // no more writes: readers drain what is left, then get 0
    void interrupt(); // wakes and releases every reader at once, for good
    bool interrupted() const;
    bool drained() const; // closed and every byte read
    // Writer: every byte waiting is dropped (what was buffered before a sleep).
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable readable_;
    std::vector<std::uint8_t> data_;
    std::size_t nominal_ = 0;
    std::size_t head_ = 0; // next byte to read
    std::size_t size_ = 0;
    // The least any waiting reader waits for; the writer wakes them once that much is there.
    std::size_t wanted_ = SIZE_MAX;
    int waiters_ = 0;

    // Waits, under the lock, until ready or deadline, with the writer told what to wake it for.
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, std::size_t bytes,
                 std::chrono::steady_clock::time_point deadline, Ready ready);
    bool closed_ = false;
    bool interrupted_ = false;
};

} // namespace zelvorna

/*
 * Keeps bytes in a ring under one mutex, between a writer that copies whole blocks in and readers
 * that block until enough bytes arrive, the ring closes or it is interrupted. Writes store all or
 * nothing; reads take what is there up to max, with two copies where the data wraps past the end
 * of storage. Readers record the smallest count they wait for in wanted_, so a write wakes them
 * only once that many bytes are held. After close readers still drain what remains; interrupt
 * makes reads return 0.
 */
#include "byte_ring.h"

#include <algorithm>
#include <cstring>

namespace zelvorna {

void ByteRing::reset(std::size_t nominal, std::size_t slack) {
    std::lock_guard lock(mutex_);
    data_.assign(nominal + slack, 0);
    nominal_ = nominal;
    head_ = 0;
    size_ = 0;
}

std::size_t ByteRing::nominal() const {
    std::lock_guard lock(mutex_);
    return nominal_;
}

std::size_t ByteRing::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

// Counted against the whole storage, slack included, not against nominal.
std::size_t ByteRing::space() const {
    std::lock_guard lock(mutex_);
    return data_.size() - size_;
}

bool ByteRing::write(std::span<const std::uint8_t> in) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || in.size() > data_.size() - size_)
            return false;
        // With storage 10, head 7 and size 2, tail is 9: a 4-byte write puts 1 byte at 9 and 3
        // bytes at 0..2.
        std::size_t tail = (head_ + size_) % data_.size();
        const std::size_t first = std::min(in.size(), data_.size() - tail);
        std::memcpy(data_.data() + tail, in.data(), first);
        std::memcpy(data_.data(), in.data() + first, in.size() - first);
        size_ += in.size();
        wake = size_ >= wanted_;
    }
    if (wake)
        readable_.notify_all();
    return true;
}

std::size_t ByteRing::read(std::uint8_t* out, std::size_t max) {
    return readUntil(out, max, std::chrono::steady_clock::time_point::max());
}

std::size_t ByteRing::readUntil(std::uint8_t* out, std::size_t max,
                                std::chrono::steady_clock::time_point deadline,
                                std::size_t minimum) {
    std::unique_lock lock(mutex_);
    // Clamped to 1..capacity, so no reader waits for more bytes than the ring can ever hold.
    minimum = std::max<std::size_t>(1, std::min(minimum, data_.size()));
    waitFor(lock, minimum, deadline, [&] { return size_ >= minimum || closed_ || interrupted_; });
    // Interruption wins even over held bytes; 0 also means a deadline passed with nothing held, or
    // the ring is closed and empty.
    if (interrupted_ || size_ == 0)
        return 0;
    const std::size_t n = std::min(max, size_);
    const std::size_t first = std::min(n, data_.size() - head_);
    std::memcpy(out, data_.data() + head_, first);
    std::memcpy(out + first, data_.data(), n - first);
    head_ = (head_ + n) % data_.size();
    size_ -= n;
    return n;
}

void ByteRing::waitUntilHolds(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    waitFor(lock, std::max<std::size_t>(bytes, 1), std::chrono::steady_clock::time_point::max(),
            [&] { return size_ >= bytes || closed_ || interrupted_; });
}

template <typename Ready>
void ByteRing::waitFor(std::unique_lock<std::mutex>& lock, std::size_t bytes,
                       std::chrono::steady_clock::time_point deadline, Ready ready) {
    if (ready())
        return;
    // Only the smallest count of all current waiters matters; when the last waiter leaves it goes
    // back to SIZE_MAX, so writes stop notifying.
    wanted_ = std::min(wanted_, bytes);
    ++waiters_;
    if (deadline == std::chrono::steady_clock::time_point::max())
        readable_.wait(lock, ready);
    else
        readable_.wait_until(lock, deadline, ready);
    if (--waiters_ == 0)
        wanted_ = SIZE_MAX;
}

void ByteRing::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    readable_.notify_all();
}

void ByteRing::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    readable_.notify_all();
}

bool ByteRing::drained() const {
    std::lock_guard lock(mutex_);
    return closed_ && size_ == 0;
}

void ByteRing::clear() {
    std::lock_guard lock(mutex_);
    head_ = 0;
    size_ = 0;
}

bool ByteRing::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

} // namespace zelvorna

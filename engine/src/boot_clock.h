// A clock that goes on while the system sleeps (CLOCK_BOOTTIME), for the deadlines that must see
// a suspend: a connection idle for the minutes the laptop slept is dead, and audio buffered
// before it is stale. steady_clock (CLOCK_MONOTONIC) stops meanwhile, so a deadline on it needs
// its whole length again after the wake; it stays right for time the process itself must spend
// running (a sound device's callback, a pause between tries).
#pragma once

#include <chrono>
#include <ctime>

namespace zelvorna {

struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

} // namespace zelvorna

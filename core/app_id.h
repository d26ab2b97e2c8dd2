#pragma once
// The application's one reverse-DNS id: the desktop file's name, the Wayland app id and X11
// window class, the MPRIS desktop entry, the AppStream id and the session-bus name that keeps one
// copy per session. Its D-Bus object path follows from it, as the freedesktop Application
// interface has it: a slash before it and for each dot.

#include <array>
#include <cstddef>

namespace zelvorna {

inline constexpr char kAppId[] = "br.com.radiozelvorna.Ouvinte";

namespace detail {
constexpr std::array<char, sizeof(kAppId) + 1> ObjectPathOf() {
    std::array<char, sizeof(kAppId) + 1> path{};
    path[0] = '/';
    for (std::size_t i = 0; i < sizeof(kAppId); ++i)
        path[i + 1] = kAppId[i] == '.' ? '/' : kAppId[i];
    return path;
}
inline constexpr auto kAppObjectPathChars = ObjectPathOf();
} // namespace detail

// "/br/com/radiozelvorna/Ouvinte"
inline constexpr const char* kAppObjectPath = detail::kAppObjectPathChars.data();

} // namespace zelvorna

#pragma once
// Brings a window to the front on Wayland with a token the desktop issued (xdg-activation): the
// one a second start of the application hands over. The token goes straight to the compositor
// on the window's own connection, never through the environment, which other threads read.
//
// Threads: the main thread only.

class QString;
class QWindow;

namespace zelvorna {

// False where the platform is not Wayland or the compositor offers no activation: the caller
// then asks the toolkit to activate the window as it can.
bool ActivateOnWayland(QWindow* window, const QString& token);

} // namespace zelvorna

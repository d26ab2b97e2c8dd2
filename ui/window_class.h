#pragma once
// The window's class on X11 and XWayland: both parts of WM_CLASS are the application's id, the
// desktop file's own name, so that docks and task switchers show our icon and group the window
// with its launcher. Qt would give the executable's name and the display name ("Rádio Zelvorna",
// its UTF-8 in a property read as Latin-1). On Wayland the same id goes as the app id already.
//
// Threads: main thread, before the window is first shown; elsewhere than X11 it does nothing.

class QWindow;

void SetWindowClass(QWindow& window);

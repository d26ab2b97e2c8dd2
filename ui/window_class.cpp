/*
 * Writes WM_CLASS on the window through the X11 connection, with the application id as both
 * instance and class, and returns at once when no X11 connection exists.
 */
#include "window_class.h"

#include "app_id.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstring>
#include <xcb/xcb.h>

void SetWindowClass(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // Instance and class, each ended by a NUL, as the ICCCM lays WM_CLASS out.
    const std::size_t idLength = std::strlen(zelvorna::kAppId) + 1;
    char value[2 * sizeof(zelvorna::kAppId)];
    std::memcpy(value, zelvorna::kAppId, idLength);
    std::memcpy(value + idLength, zelvorna::kAppId, idLength);
    xcb_connection_t* connection = x11->connection();
    // Format 8 with length 2 * idLength: an id of 5 characters gives idLength 6 and 12 bytes
    // written.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, std::uint32_t(2 * idLength), value);
    // Sends the property now, not at the connection's next flush.
    xcb_flush(connection);
}

/*
 * Brings a window to the front with an xdg-activation token by finding the compositor's
 * xdg_activation_v1 global through a registry on a private event queue. One round trip collects
 * the announcements, then the token is sent with the window's surface and the global is released.
 * The result is true only when the round trip succeeded and the global was found, so the caller
 * skips its own activation request.
 */
#include "wayland_activation.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QGuiApplication>
#include <QString>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace zelvorna {
namespace {

struct TActivationGlobal {
    xdg_activation_v1* activation = nullptr;
};

void GlobalAnnounced(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    auto* found = static_cast<TActivationGlobal*>(data);
    // Only the first announcement is bound, at version 1; any later one leaves the stored proxy as
    // it is.
    if (!found->activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        found->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Removals are ignored: the registry lives for a single round trip.
void GlobalRemoved(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{GlobalAnnounced, GlobalRemoved};

// The toolkit's event thread reads the display's default queue: what is asked here is answered
// on a queue of our own, as the toolkit itself does for its one-off requests.
class TOwnQueue {
public:
    explicit TOwnQueue(wl_display* display)
        : display_(display), queue_(wl_display_create_queue(display)),
          wrapped_(static_cast<wl_display*>(wl_proxy_create_wrapper(display))) {
        // Objects created through the wrapper, the registry and the bound global, get their events
        // on this queue, so the toolkit's thread never dispatches them into the stack-held result.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped_), queue_);
    }
    ~TOwnQueue() {
        wl_proxy_wrapper_destroy(wrapped_);
        wl_event_queue_destroy(queue_);
    }
    TOwnQueue(const TOwnQueue&) = delete;
    TOwnQueue& operator=(const TOwnQueue&) = delete;

    wl_display* display() const { return wrapped_; }
    bool roundTrip() { return wl_display_roundtrip_queue(display_, queue_) >= 0; }

private:
    wl_display* display_;
    wl_event_queue* queue_;
    wl_display* wrapped_;
};

} // namespace

bool ActivateOnWayland(QWindow* window, const QString& token) {
    if (!window || token.isEmpty() || QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return false;
    // Declared first so it is destroyed last, after the registry and the global made through it.
    TOwnQueue queue(display);
    wl_registry* registry = wl_display_get_registry(queue.display());
    TActivationGlobal found;
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    const bool answered = queue.roundTrip();
    wl_registry_destroy(registry);
    if (!found.activation)
        return false;
    // When the round trip failed, no token is sent, but the global is still destroyed and false
    // sends the caller to its fallback.
    if (answered)
        xdg_activation_v1_activate(found.activation, token.toUtf8().constData(), surface);
    xdg_activation_v1_destroy(found.activation);
    // Pushes the activate and destroy requests out now, without waiting for the toolkit's next
    // flush.
    wl_display_flush(display);
    return answered;
}

} // namespace zelvorna

// A second start's activation token brings the window to the front on Wayland: the token reaches
// the compositor (a real one, sway, headless) on the window's own connection, and the process's
// environment, which other threads read, is never written.

#include "wayland_activation.h"
#include "xdg-activation-v1-client-protocol.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTest>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace {

// A window with something drawn, so that the compositor maps it.
class TPlainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGreen);
    }
};

// A token from the compositor, as the desktop's launcher would get one for a second start.
class TTokenRequest {
public:
    QString Token() {
        auto* display = static_cast<wl_display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
        wl_event_queue* queue = wl_display_create_queue(display);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_registry_add_listener(registry, &kRegistry, this);
        wl_display_roundtrip_queue(display, queue);
        if (activation_) {
            xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation_);
            xdg_activation_token_v1_add_listener(request, &kToken, this);
            xdg_activation_token_v1_commit(request);
            while (token_.isEmpty() && wl_display_roundtrip_queue(display, queue) >= 0 &&
                   !gaveUp_++)
                ;
            xdg_activation_token_v1_destroy(request);
            xdg_activation_v1_destroy(activation_);
        }
        wl_registry_destroy(registry);
        wl_proxy_wrapper_destroy(wrapped);
        wl_event_queue_destroy(queue);
        return token_;
    }

private:
    static void Announced(void* self, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t) {
        auto* request = static_cast<TTokenRequest*>(self);
        if (qstrcmp(interface, xdg_activation_v1_interface.name) == 0)
            request->activation_ = static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
    static void Removed(void*, wl_registry*, uint32_t) {}
    static void Done(void* self, xdg_activation_token_v1*, const char* token) {
        static_cast<TTokenRequest*>(self)->token_ = QString::fromUtf8(token);
    }
    static constexpr wl_registry_listener kRegistry{Announced, Removed};
    static constexpr xdg_activation_token_v1_listener kToken{Done};

    xdg_activation_v1* activation_ = nullptr;
    QString token_;
    int gaveUp_ = 0;
};

} // namespace

class TstWaylandActivation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("wayland")); }

    // The compositor's own token brings the window forward; one it never issued does not, so
    // what moved the window was the token.
    void aTokenBringsTheWindowToTheFront_data() {
        QTest::addColumn<bool>("issued");
        QTest::addRow("issued by the compositor") << true;
        QTest::addRow("unknown to it") << false;
    }
    void aTokenBringsTheWindowToTheFront() {
        QFETCH(bool, issued);
        TPlainWindow player;
        player.resize(200, 300);
        player.show();
        QVERIFY(QTest::qWaitForWindowActive(&player));
        TPlainWindow other; // a window the listener went on to, which takes the focus
        other.resize(200, 300);
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!player.isActive());

        const QString token = issued ? TTokenRequest().Token() : QStringLiteral("not-a-token");
        QVERIFY(!token.isEmpty());
        QVERIFY(zelvorna::ActivateOnWayland(&player, token));
        if (issued) {
            QTRY_VERIFY_WITH_TIMEOUT(player.isActive(), 5000);
        } else {
            QTest::qWait(500);
            QVERIFY(other.isActive());
        }
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));
    }

    void noTokenOrNoWindowLeavesItToTheToolkit() {
        TPlainWindow player;
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QVERIFY(!zelvorna::ActivateOnWayland(&player, QString()));
        QVERIFY(!zelvorna::ActivateOnWayland(nullptr, QStringLiteral("token")));
    }
};

QTEST_MAIN(TstWaylandActivation)
#include "tst_wayland_activation.moc"

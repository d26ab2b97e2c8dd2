/*
 * Keeps one copy of the station running per session through the D-Bus session bus. Claim first
 * puts an org.freedesktop.Application adaptor on the app's object path, then asks for the app's
 * bus name without queueing and without allowing replacement. If the name is already held, it
 * removes its object and calls Activate on the running copy, passing this start's activation token
 * and startup id. A bus that is missing, or a copy that does not answer, makes the caller go on
 * alone. The destructor releases the name and the object only if this copy won the name.
 */
#include "single_instance.h"

#include "app_id.h"
#include "logging.h"
#include "tf_principal.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString kServiceName = QString::fromLatin1(zelvorna::kAppId);
const QString kPath = QString::fromLatin1(zelvorna::kAppObjectPath);
const QString kInterface = QStringLiteral("org.freedesktop.Application");

// org.freedesktop.Application, as desktop launchers call it: Activate raises the window.
class TApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    TApplicationAdaptor(TSingleInstance& instance, QObject* parent)
        : QDBusAbstractAdaptor(parent), instance_(instance) {}

public slots:
    void Activate(const QVariantMap& platformData) {
        // A call without the token key yields an empty QString, so the window is raised with no
        // token.
        instance_.Activate(platformData.value(QStringLiteral("activation-token")).toString());
    }
    // The station has no documents or actions: both only raise the window.
    void Open(const QStringList&, const QVariantMap& platformData) { Activate(platformData); }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData) {
        Activate(platformData);
    }

private:
    TSingleInstance& instance_;
};

// What the desktop gave this start to pass on: Wayland's token, X11's startup id.
QVariantMap PlatformData() {
    QVariantMap data;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startupId);
    return data;
}

} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

// The name is released before the object, the reverse of Claim, so another start never finds the
// name with no object behind it.
TSingleInstance::~TSingleInstance() {
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(kServiceName);
    bus.unregisterObject(kPath);
}

TSingleInstance::Outcome TSingleInstance::Claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Outcome::Alone;
    // The object is there before the name, so a second start never finds the name without it.
    new TApplicationAdaptor(*this, this); // owned by this object, as adaptors are
    // If the path is taken, the name is never asked for and this start runs alone.
    if (!bus.registerObject(kPath, this))
        return Outcome::Alone;
    const auto reply =
        bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // An error reply and any answer other than ServiceRegistered both mean another copy holds the
    // name.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Outcome::First;
    }
    bus.unregisterObject(kPath);
    if (HandOver())
        return Outcome::HandedOver;
    qCDebug(lcWindow) << "the running copy does not answer; starting another";
    return Outcome::Alone;
}

bool TSingleInstance::HandOver() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kServiceName, kPath, kInterface, QStringLiteral("Activate"));
    call << PlatformData();
    // This blocks for at most kAnswerTimeoutMs; a timeout or an error reply counts as no answer.
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void TSingleInstance::Activate(const QString& activationToken) {
    if (window_)
        window_->RaiseWindow(activationToken);
}

#include "single_instance.moc"

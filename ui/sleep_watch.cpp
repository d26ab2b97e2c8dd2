/*
 * Ties the stream to logind's sleep and wake on the system bus. The constructor subscribes to
 * PrepareForSleep, and only on success does it ask for a delay lock. Each signal runs the handler
 * first; a sleep then closes the lock's descriptor so logind may go on, and a wake asks for a
 * fresh lock for the next sleep.
 */
#include "sleep_watch.h"

#include "logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

TSleepWatch::TSleepWatch(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Only a successful subscription sets watching_. Without it no lock is asked for and the
    // destructor has nothing to disconnect.
    watching_ = bus.connect(kLogin, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(PrepareForSleep(bool)));
    if (watching_)
        TakeDelayLock();
}

TSleepWatch::~TSleepWatch() {
    if (watching_)
        QDBusConnection::systemBus().disconnect(kLogin, kLoginPath, kManager,
                                                QStringLiteral("PrepareForSleep"), this,
                                                SLOT(PrepareForSleep(bool)));
}

// Asked without waiting: the lock is in place well before any sleep a listener starts.
void TSleepWatch::TakeDelayLock() {
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, QStringLiteral("Inhibit"));
    // The lock's arguments are what is held back, who holds it, why, and the mode. "delay"
    // postpones the sleep for a time instead of blocking it.
    inhibit << QStringLiteral("sleep") << QStringLiteral("Rádio Zelvorna")
            << QStringLiteral("Lets go of the stream before the system sleeps")
            << QStringLiteral("delay");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(inhibit), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        // The watcher is the sender of this signal, so it is deleted later rather than at once.
        done->deleteLater();
        if (reply.isError()) {
            qCDebug(lcWindow) << "no delay lock:" << reply.error().message();
            return;
        }
        lock_ = std::make_unique<QDBusUnixFileDescriptor>(reply.value());
        emit delayLockChanged();
    });
}

void TSleepWatch::PrepareForSleep(bool start) {
    // The handler runs before the lock is dropped, so the stream is let go while the sleep is
    // still held back.
    handler_(start);
    if (start) {
        lock_.reset(); // closing it lets the sleep go ahead
        emit delayLockChanged();
    } else {
        TakeDelayLock();
    }
}

#pragma once
// The desktop's sleep and wake, as logind tells them (org.freedesktop.login1 on the system bus):
// the handler runs with true before the system sleeps and with false after the wake. Meanwhile a
// delay lock holds the sleep back (logind waits for it up to its InhibitDelayMaxSec, 5 s by
// default): it is let go once the handler has run, so the stream has dropped its connection and
// its stale audio before the machine stops. Without a system bus or logind it does nothing.
//
// Threads: main thread only; nothing waits on the bus.

#include <QObject>
#include <functional>
#include <memory>

class QDBusUnixFileDescriptor;

class TSleepWatch : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(bool sleeping)>;
    explicit TSleepWatch(Handler handler, QObject* parent = nullptr);
    ~TSleepWatch() override;

    // Listening to logind's signal; holding a delay lock now.
    bool Watching() const { return watching_; }
    bool HoldsDelayLock() const { return lock_ != nullptr; }

signals:
    void delayLockChanged(); // taken or let go, for tests

private slots:
    void PrepareForSleep(bool start);

private:
    void TakeDelayLock();

    Handler handler_;
    bool watching_ = false;
    std::unique_ptr<QDBusUnixFileDescriptor> lock_; // closed when let go
};

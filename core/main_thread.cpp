#include "main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <mutex>

namespace zelvorna {
namespace {

class TMainThreadMailbox : public QObject {
    Q_OBJECT
public:
    void Post(QObject* context, std::function<void()> step) {
        {
            std::lock_guard lock(mutex_);
            steps_.push_back({QPointer<QObject>(context), std::move(step)});
        }
        // One delivery a step, so that each keeps its place among the thread's other events.
        QMetaObject::invokeMethod(this, "DeliverOne", Qt::QueuedConnection);
    }

    Q_INVOKABLE void DeliverOne() {
        TPosted next;
        {
            std::lock_guard lock(mutex_);
            if (steps_.empty())
                return;
            next = std::move(steps_.front());
            steps_.pop_front();
        }
        if (next.context)
            next.step();
    }

private:
    struct TPosted {
        QPointer<QObject> context;
        std::function<void()> step;
    };
    std::mutex mutex_;
    std::deque<TPosted> steps_;
};

// Never destroyed: a thread may still post after main() returns; nothing delivers it then.
TMainThreadMailbox& Mailbox(QCoreApplication& app) {
    static TMainThreadMailbox& instance = [&app]() -> TMainThreadMailbox& {
        auto* made = new TMainThreadMailbox;
        made->moveToThread(app.thread()); // made here, so this thread may hand it on
        return *made;
    }();
    return instance;
}

} // namespace

bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void PostToMainThread(QObject* context, std::function<void()> step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        step(); // no event loop yet: everything runs on this one thread
        return;
    }
    Mailbox(*app).Post(context, std::move(step));
}

} // namespace zelvorna

#include "main_thread.moc"

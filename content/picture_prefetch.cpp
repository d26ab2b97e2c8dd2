#include "picture_prefetch.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace content {

// One download. Its callback keeps it alive, so a prefetch dropped for a newer feed lets the
// download end quietly.
struct TPicturePrefetch::Slot {
    bool arrived = false;
    QImage picture;
    Done waiting; // the row's, once taken before the picture arrived

    void Deliver(QImage image) {
        arrived = true;
        picture = std::move(image);
        if (waiting)
            std::exchange(waiting, {})(std::move(picture));
    }
};

TPicturePrefetch::TPicturePrefetch(Fetch fetch, QObject* context)
    : fetch_(std::move(fetch)), context_(context) {}

TPicturePrefetch::~TPicturePrefetch() = default;

void TPicturePrefetch::Expect(const QStringList& urls) {
    expected_ = urls;
    slots_.assign(std::size_t(urls.size()), nullptr);
    next_ = 0;
    StartAhead();
}

void TPicturePrefetch::Take(const QString& url, Done then) {
    std::shared_ptr<Slot> slot;
    if (next_ < expected_.size() && expected_[next_] == url) {
        auto& own = slots_[std::size_t(next_)];
        slot = own ? std::move(own) : Start(url);
        ++next_;
    } else {
        slot = Start(url);
    }
    StartAhead();
    if (!slot->arrived) {
        slot->waiting = std::move(then);
        return;
    }
    // Arrived earlier: handed over on the next pass, as a download's answer would be.
    QTimer::singleShot(0, context_,
                       [slot, then = std::move(then)] { then(std::move(slot->picture)); });
}

void TPicturePrefetch::StartAhead() {
    const qsizetype end = std::min(expected_.size(), next_ + qsizetype(kAhead));
    for (qsizetype row = next_; row < end; ++row) {
        auto& slot = slots_[std::size_t(row)];
        if (!slot && !expected_[row].isEmpty())
            slot = Start(expected_[row]);
    }
}

std::shared_ptr<TPicturePrefetch::Slot> TPicturePrefetch::Start(const QString& url) {
    auto slot = std::make_shared<Slot>();
    fetch_(url, [slot](QImage picture) { slot->Deliver(std::move(picture)); });
    return slot;
}

} // namespace content

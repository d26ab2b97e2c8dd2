#pragma once
// The pictures of one feed's rows, downloaded a few at a time ahead of the rows that show them.
// Rows are still built one at a time, in feed order, each waiting for its own picture; what they
// no longer wait for is the download of every picture before theirs, one after the other.
//
// Threads: main thread only (downloads run in its event loop).

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace content {

class TPicturePrefetch {
public:
    using Done = std::function<void(QImage)>;
    // Downloads one picture at the rows' size; done may come on a later pass of the event loop.
    using Fetch = std::function<void(const QString& url, Done done)>;

    // Downloads running ahead of the row being built at the most: side by side on the station's
    // server, with a few pictures' memory held for rows still to come.
    static constexpr std::size_t kAhead = 4;

    // A picture that arrived early is handed over in context's event loop, not after its end.
    TPicturePrefetch(Fetch fetch, QObject* context);
    ~TPicturePrefetch();
    TPicturePrefetch(const TPicturePrefetch&) = delete;
    TPicturePrefetch& operator=(const TPicturePrefetch&) = delete;

    // The picture addresses of the rows to come, in feed order (empty text: none to fetch).
    void Expect(const QStringList& urls);

    // The next row's picture: the one downloaded ahead when the address is the expected one,
    // else fetched now. then runs once, never inside this call. Starts the downloads ahead.
    void Take(const QString& url, Done then);

private:
    struct Slot;
    void StartAhead();
    std::shared_ptr<Slot> Start(const QString& url);

    Fetch fetch_;
    QObject* context_;
    QStringList expected_;
    std::vector<std::shared_ptr<Slot>> slots_; // by row; null until its download starts
    qsizetype next_ = 0;                       // the row whose picture is taken next
};

} // namespace content

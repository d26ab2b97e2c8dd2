#pragma once
// Bodies of the two feed parsing threads. Each parses on its worker and hands every element to
// the main thread, one at a time, waiting for it: rows are built one by one, in feed order. The
// worker waits, not the main thread: a row's picture downloads in the main thread's event loop.
//
// Threads: the Run functions on a worker; every member of TFeedRows on the main thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zelvorna {
class TWorker;
}

namespace content {

// The programme feed was not one well-formed JSON value.
class EInvalidFeed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Elements read from one feed at the most; later ones are left out, as if the feed ended there.
inline constexpr unsigned kMaxFeedElements = 500;

inline constexpr const char* kInvalidProgrammeFeed =
    "O guia de programação recebido não é um documento JSON válido.";

// Called when a row is complete; the worker reads the next element only then. Main thread.
using TRowDone = std::function<void()>;

// The main thread's side of one load of a feed: the steps the parsing worker hands over, in feed
// order. The worker holds it shared, and so do its steps: it outlives them all.
class TFeedRows {
public:
    virtual ~TFeedRows() = default;
    // The picture addresses of all the elements to be read, in order (empty text where
    // unreadable), looked at ahead so that their downloads can start before their rows are
    // built. Once, inside the first element's hand-off.
    virtual void ExpectPictures(const QStringList& urls) { (void)urls; }
    // One element's three texts (sponsor: name, description, site; programme: name, description,
    // programme address) and its picture address; done once its row is built.
    virtual void Add(const QString& first, const QString& second, const QString& third,
                     const QString& picture, TRowDone done) = 0;
    // The sponsor feed's final step: show the strip, end its update.
    virtual void Finish() {}
};

// Sponsor feed: empty or malformed text gives no card. rows' Finish runs on the main thread
// exactly once however the body ends; an error in the feed then ends the body (the worker has no
// termination handler, so nobody sees it).
void RunSponsorParsing(zelvorna::TWorker& worker, const QString& json,
                       const std::shared_ptr<TFeedRows>& rows);

// Programme feed: empty text gives no row; malformed text throws EInvalidFeed; a top level that is
// not an array or an unreadable member throws, after the rows of the earlier elements.
void RunProgrammeParsing(zelvorna::TWorker& worker, const QString& json,
                         const std::shared_ptr<TFeedRows>& rows);

} // namespace content

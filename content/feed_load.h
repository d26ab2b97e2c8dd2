#pragma once
// One load of a feed into its list (the sponsor strip's at start-up, the programme list's on the
// first press of "Programas"): the pictures of its rows fetched ahead, each row appended in feed
// order once its picture is in, and the load's end. The station content makes one per load and
// hands it to the parsing worker, whose steps share it: whatever they reach outlives them.
//
// Threads: main thread only; the parsing worker hands its steps over.

#include "feed_threads.h"
#include "picture_prefetch.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace content {

// Model: a list model with Append(text, text, text, picture) (TSponsorModel, TProgrammeModel).
template <class Model>
class TFeedLoad final : public TFeedRows, public std::enable_shared_from_this<TFeedLoad<Model>> {
public:
    TFeedLoad(Model& model, TPicturePrefetch::Fetch fetch, QObject* context,
              std::function<void()> finish = {})
        : model_(model), pictures_(std::move(fetch), context), finish_(std::move(finish)) {}

    void ExpectPictures(const QStringList& urls) override { pictures_.Expect(urls); }

    void Add(const QString& first, const QString& second, const QString& third,
             const QString& picture, TRowDone done) override {
        pictures_.Take(picture, [self = this->shared_from_this(), first, second, third,
                                 done = std::move(done)](const QImage& image) {
            self->model_.Append(first, second, third, image);
            if (done)
                done();
        });
    }

    void Finish() override {
        if (finish_)
            finish_();
    }

private:
    Model& model_;
    TPicturePrefetch pictures_;
    std::function<void()> finish_;
};

} // namespace content

#include "feed_threads.h"

#include "feed_json.h"

#include "worker.h"

#include <algorithm>

namespace content {
namespace {

// A look ahead only: the element's own hand-off reads the address again, and fails there.
QStringList PeekPictures(const rapidjson::Value& elements, rapidjson::SizeType count) {
    QStringList pictures;
    pictures.reserve(qsizetype(count));
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        try {
            pictures << ReadStringField(elements[i], "Url_Image");
        } catch (const EJSONException&) {
            pictures << QString();
        }
    }
    return pictures;
}

// Reads the first three members on the worker and the picture address inside the hand-off.
template <class Add>
void HandElementsOver(zelvorna::TWorker& worker, const rapidjson::Value& elements,
                      const char* const (&fields)[3], const Add& add,
                      const ExpectPictures& expect) {
    // A station has a few dozen sponsors and programmes; a feed of thousands only costs memory.
    const rapidjson::SizeType count = std::min(elements.Size(), kMaxFeedElements);
    QStringList ahead = expect ? PeekPictures(elements, count) : QStringList();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const rapidjson::Value& element = elements[i];
        const QString first = ReadStringField(element, fields[0]);
        const QString second = ReadStringField(element, fields[1]);
        const QString third = ReadStringField(element, fields[2]);
        const ExpectPictures expectNow = i == 0 ? expect : ExpectPictures();
        // The picture address is read inside the hand-off, while the worker still holds the
        // document; what goes on after the download captures copies only.
        worker.SynchronizeAsync([&element, first, second, third, add, expectNow,
                                 ahead](const zelvorna::THandOffDone& done) {
            if (expectNow)
                expectNow(ahead);
            const QString picture = ReadStringField(element, "Url_Image");
            add(first, second, third, picture, [done] { done(); });
        });
        if (i == 0)
            ahead.clear();
    }
}

void ParseSponsors(zelvorna::TWorker& worker, const QString& json, const AddSponsor& add,
                   const ExpectPictures& expect) {
    if (json.isEmpty())
        return;
    std::optional<TFeedDocument> document = ParseFeed(json);
    if (!document)
        return;
    HandElementsOver(worker, RequireArray(*document),
                     {"Nome_Patrocinador", "Descricao", "Url_Patrocinador"}, add, expect);
}

} // namespace

void RunSponsorParsing(zelvorna::TWorker& worker, const QString& json, const AddSponsor& add,
                       const std::function<void()>& finalStep, const ExpectPictures& expect) {
    try {
        ParseSponsors(worker, json, add, expect);
    } catch (...) {
        // The strip's update must end even when the feed is broken.
        try {
            worker.Synchronize(finalStep);
        } catch (const zelvorna::EWorkerCancelled&) {
        }
        throw;
    }
    worker.Synchronize(finalStep);
}

void RunProgrammeParsing(zelvorna::TWorker& worker, const QString& json, const AddProgramme& add,
                         const ExpectPictures& expect) {
    if (json.isEmpty())
        return;
    std::optional<TFeedDocument> document = ParseFeed(json);
    if (!document)
        throw EInvalidFeed(kInvalidProgrammeFeed);
    HandElementsOver(worker, RequireArray(*document),
                     {"Nome_do_Programa", "Descricao_do_Programa", "Url_do_Programa"}, add, expect);
}

} // namespace content

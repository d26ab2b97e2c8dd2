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

// Reads the first three members on the worker and the picture address inside the hand-off, from
// a copy of its element the step owns: a step never reaches into the worker's document, which
// goes the moment the worker is released at shutdown.
void HandElementsOver(zelvorna::TWorker& worker, const rapidjson::Value& elements,
                      const char* const (&fields)[3], const std::shared_ptr<TFeedRows>& rows) {
    // A station has a few dozen sponsors and programmes; a feed of thousands only costs memory.
    const rapidjson::SizeType count = std::min(elements.Size(), kMaxFeedElements);
    QStringList ahead = PeekPictures(elements, count);
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const rapidjson::Value& element = elements[i];
        const QString first = ReadStringField(element, fields[0]);
        const QString second = ReadStringField(element, fields[1]);
        const QString third = ReadStringField(element, fields[2]);
        auto own = std::make_shared<rapidjson::Document>();
        own->CopyFrom(element, own->GetAllocator());
        const bool firstElement = i == 0;
        worker.SynchronizeAsync([own, first, second, third, rows, firstElement,
                                 ahead](const zelvorna::THandOffDone& done) {
            if (firstElement)
                rows->ExpectPictures(ahead);
            const QString picture = ReadStringField(*own, "Url_Image");
            rows->Add(first, second, third, picture, [done] { done(); });
        });
        if (i == 0)
            ahead.clear();
    }
}

void ParseSponsors(zelvorna::TWorker& worker, const QString& json,
                   const std::shared_ptr<TFeedRows>& rows) {
    if (json.isEmpty())
        return;
    std::optional<TFeedDocument> document = ParseFeed(json);
    if (!document)
        return;
    HandElementsOver(worker, RequireArray(*document),
                     {"Nome_Patrocinador", "Descricao", "Url_Patrocinador"}, rows);
}

} // namespace

void RunSponsorParsing(zelvorna::TWorker& worker, const QString& json,
                       const std::shared_ptr<TFeedRows>& rows) {
    const auto finish = [rows] { rows->Finish(); };
    try {
        ParseSponsors(worker, json, rows);
    } catch (...) {
        // The strip's update must end even when the feed is broken.
        try {
            worker.Synchronize(finish);
        } catch (const zelvorna::EWorkerCancelled&) {
        }
        throw;
    }
    worker.Synchronize(finish);
}

void RunProgrammeParsing(zelvorna::TWorker& worker, const QString& json,
                         const std::shared_ptr<TFeedRows>& rows) {
    if (json.isEmpty())
        return;
    std::optional<TFeedDocument> document = ParseFeed(json);
    if (!document)
        throw EInvalidFeed(kInvalidProgrammeFeed);
    HandElementsOver(worker, RequireArray(*document),
                     {"Nome_do_Programa", "Descricao_do_Programa", "Url_do_Programa"}, rows);
}

} // namespace content

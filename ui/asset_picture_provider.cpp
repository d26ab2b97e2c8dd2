#include "asset_picture_provider.h"

#include "main_thread.h"
#include "picture_cache_file.h"
#include "worker.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QQmlEngine>
#include <QStandardPaths>
#include <utility>

namespace {

const QString kStretch = QStringLiteral("stretch/");
constexpr qint64 kMaxVectorBytes = qint64(4) * 1024 * 1024;
constexpr int kMaxSide = int(TPictureCacheFile::kMaxSide);

// Only a file of the folder itself, by its plain name: an id never walks out of it.
bool IsPlainFileName(const QString& name) {
    if (!name.endsWith(QLatin1String(".svg")) || name.size() <= 4)
        return false;
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.';
        if (!plain)
            return false;
    }
    return !name.startsWith(QLatin1Char('.'));
}

// The size the picture takes in the box: the box itself when stretched, else its own shape
// fitted in (a side left open follows the other).
QSize ShownSize(QSize natural, QSize box, bool stretch) {
    const bool wide = box.width() > 0;
    const bool tall = box.height() > 0;
    if (!wide && !tall)
        return natural;
    if (stretch && wide && tall)
        return box.boundedTo(QSize(kMaxSide, kMaxSide));
    const QSize open(wide ? box.width() : kMaxSide, tall ? box.height() : kMaxSide);
    return natural.scaled(open.boundedTo(QSize(kMaxSide, kMaxSide)), Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

QImage Render(const QByteArray& vector, QSize box, bool stretch) {
    QBuffer buffer;
    buffer.setData(vector);
    QImageReader reader(&buffer, "svg");
    const QSize natural = reader.size();
    if (natural.isEmpty())
        return {};
    reader.setScaledSize(ShownSize(natural, box, stretch));
    return reader.read();
}

// Everything the rendered pixels depend on.
QString Key(const QString& id, QSize box, const QByteArray& vector) {
    const QByteArray digest = QCryptographicHash::hash(vector, QCryptographicHash::Md5).toHex();
    return QStringLiteral("%1@%2x%3#%4")
        .arg(id)
        .arg(box.width())
        .arg(box.height())
        .arg(QString::fromLatin1(digest));
}

// Another Qt may render the same file differently.
QString Stamp() {
    return QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
}

} // namespace

TAssetPictureProvider::TAssetPictureProvider(QString folder, QString cacheFile)
    : QQuickImageProvider(QQuickImageProvider::Image), folder_(std::move(folder)),
      cacheFile_(std::move(cacheFile)) {}

QImage TAssetPictureProvider::requestImage(const QString& id, QSize* size,
                                           const QSize& requestedSize) {
    const bool stretch = id.startsWith(kStretch);
    const QString name = stretch ? id.mid(kStretch.size()) : id;
    QImage picture;
    QFile file(folder_ + QLatin1Char('/') + name);
    if (IsPlainFileName(name) && file.size() <= kMaxVectorBytes && file.open(QIODevice::ReadOnly)) {
        const QByteArray vector = file.readAll();
        const QString key = Key(id, requestedSize, vector);
        picture = Stored(key);
        if (picture.isNull())
            picture = Render(vector, requestedSize, stretch);
        // Only what the main thread waits for is on the way to the first frame.
        if (!picture.isNull() && zelvorna::OnMainThread())
            NoteStartupPicture(key, picture);
    }
    if (size)
        *size = picture.size();
    return picture;
}

QImage TAssetPictureProvider::Stored(const QString& key) {
    std::lock_guard lock(mutex_);
    if (startupOver_ || cacheFile_.isEmpty())
        return {};
    if (!std::exchange(cacheRead_, true))
        stored_ = TPictureCacheFile::Read(cacheFile_, Stamp());
    return stored_.value(key);
}

void TAssetPictureProvider::NoteStartupPicture(const QString& key, const QImage& picture) {
    std::lock_guard lock(mutex_);
    if (startupOver_)
        return;
    startup_.insert(key, picture);
    if (!stored_.contains(key))
        startupMissed_ = true;
}

void TAssetPictureProvider::KeepStartupPictures() {
    TPictureCacheFile::Pictures startup;
    bool stale = false;
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(startupOver_, true))
            return;
        startup = std::exchange(startup_, {});
        // A file that holds pictures this start did not read is rewritten too: it keeps only
        // what a start reads.
        stale = startupMissed_ || startup.size() != stored_.size();
        stored_.clear();
    }
    if (cacheFile_.isEmpty() || startup.isEmpty() || !stale)
        return;
    zelvorna::TWorker::Create([path = cacheFile_, startup = std::move(startup)](auto&) {
        TPictureCacheFile::Write(path, Stamp(), startup);
    })->Start();
}

QString TAssetPictureProvider::DefaultCacheFile() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/radio-zelvorna/start-pictures");
}

TAssetPictureProvider* InstallAssetPictures(QQmlEngine& engine, const QString& cacheFile) {
    auto* provider = new TAssetPictureProvider(QStringLiteral(":/assets"), cacheFile);
    engine.addImageProvider(QStringLiteral("asset"), provider); // the engine owns it
    return provider;
}

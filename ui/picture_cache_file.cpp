/*
 * Stores a set of rendered pictures, each under a string key, in one binary file and reads them
 * back. The layout is a magic, a length-prefixed UTF-8 stamp, a count, and then for each entry a
 * key, a width, a height and its pixel rows at 4 bytes per pixel, with all numbers in host byte
 * order. Read walks the bytes with TCursor, which checks every field against what is left. A wrong
 * magic or stamp, too many pictures, a bad size, short data or trailing bytes all give an empty
 * set. Write builds the whole file in memory and then writes it through QSaveFile, which replaces
 * the old file only on commit.
 */
#include "picture_cache_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

namespace {

// The format's name and version: a new layout gets a new magic, and old files read as empty.
constexpr char kMagic[8] = {'Z', 'V', 'P', 'I', 'C', 'T', '1', '\n'};
// Read and Write both use this one format, which is why a row is exactly width × 4 bytes.
constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;

// Reads fields off a byte array; every read checks what is left, and a short one fails the rest.
class TCursor {
public:
    explicit TCursor(const QByteArray& bytes) : bytes_(bytes) {}

    // After one failed read the cursor stays failed, so every later Take, Text or Fits fails too;
    // a negative count also fails.
    bool Take(void* to, qsizetype count) {
        if (!ok_ || count < 0 || bytes_.size() - at_ < count) {
            ok_ = false;
            return false;
        }
        std::memcpy(to, bytes_.constData() + at_, size_t(count));
        at_ += count;
        return true;
    }
    // Gives 0 when the read fails; the callers then reject the file through the failed cursor.
    quint32 Number() {
        quint32 value = 0;
        Take(&value, sizeof value);
        return value;
    }
    QString Text(quint32 bytes) {
        // The key length is bounded before any string is built from it.
        if (bytes > TPictureCacheFile::kMaxKeyBytes || !Fits(bytes)) {
            ok_ = false;
            return {};
        }
        QString text = QString::fromUtf8(bytes_.constData() + at_, bytes);
        at_ += bytes;
        return text;
    }
    bool Fits(qint64 bytes) const { return ok_ && bytes_.size() - at_ >= bytes; }
    bool Ok() const { return ok_; }
    // True only if no read failed and every byte was consumed.
    bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

private:
    const QByteArray& bytes_;
    qsizetype at_ = 0;
    bool ok_ = true;
};

// Writes the value's raw bytes in host order, the same order Number reads them back.
void Append(QByteArray& out, quint32 value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Append(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Append(out, quint32(utf8.size()));
    out.append(utf8);
}

QImage ReadPicture(TCursor& in) {
    const quint32 width = in.Number();
    const quint32 height = in.Number();
    // The size is checked before anything is allocated. For example, 32×16 needs 128 bytes per row
    // and 2048 in all, and those bytes must already be in the buffer.
    const bool sized = width > 0 && height > 0 && width <= TPictureCacheFile::kMaxSide &&
                       height <= TPictureCacheFile::kMaxSide;
    const qint64 rowBytes = qint64(width) * 4;
    if (!sized || !in.Fits(rowBytes * height))
        return {};
    QImage picture(int(width), int(height), kFormat);
    // A null image here means the allocation failed, which is treated like a bad entry.
    if (picture.isNull())
        return {};
    for (int y = 0; y < picture.height(); ++y)
        in.Take(picture.scanLine(y), rowBytes);
    return picture;
}

} // namespace

TPictureCacheFile::Pictures TPictureCacheFile::Read(const QString& path, const QString& stamp) {
    QFile file(path);
    const qint64 size = file.size();
    if (size > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    // Its own size: a read of the bound would set that much aside first, whatever the file holds.
    const QByteArray bytes = file.read(size);
    TCursor in(bytes);
    char magic[sizeof kMagic] = {};
    if (!in.Take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        in.Text(in.Number()) != stamp)
        return {};
    const quint32 count = in.Number();
    if (count > kMaxPictures)
        return {};
    Pictures pictures;
    for (quint32 i = 0; i < count && in.Ok(); ++i) {
        const QString key = in.Text(in.Number());
        const QImage picture = ReadPicture(in);
        // One unreadable picture discards the whole file, not just that entry.
        if (picture.isNull())
            return {};
        pictures.insert(key, picture);
    }
    // Whatever follows the last entry means the file is not the one we wrote.
    return in.AtEnd() ? pictures : Pictures();
}

bool TPictureCacheFile::Write(const QString& path, const QString& stamp, const Pictures& pictures) {
    if (quint32(pictures.size()) > kMaxPictures)
        return false;
    QByteArray out(kMagic, sizeof kMagic);
    Append(out, stamp);
    Append(out, quint32(pictures.size()));
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
        // Converting to the stored format means pictures in any format are written as the bytes
        // Read expects.
        const QImage picture = it.value().convertToFormat(kFormat);
        if (picture.isNull() || quint32(picture.width()) > kMaxSide ||
            quint32(picture.height()) > kMaxSide)
            return false;
        Append(out, it.key());
        Append(out, quint32(picture.width()));
        Append(out, quint32(picture.height()));
        for (int y = 0; y < picture.height(); ++y)
            out.append(reinterpret_cast<const char*>(picture.constScanLine(y)),
                       qsizetype(picture.width()) * 4);
    }
    // The size bound is checked on the finished bytes, before any folder is created.
    if (out.size() > kMaxFileBytes || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // The file is replaced only if every byte was written and the commit succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.commit();
}

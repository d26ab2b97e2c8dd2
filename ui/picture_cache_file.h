#pragma once
// The window's start-up pictures as rendered pixels, kept between starts: reading them back
// costs less than rendering their vector files again before the first frame.
//
// One local file: a stamp, then entries of a key and raw premultiplied ARGB rows. Whoever writes
// it chooses the keys and the stamp (what makes a stored picture stale). A file that is damaged,
// too large or of another stamp reads as empty; it is written whole or not at all.
//
// Threads: any; the functions share no state.

#include <QHash>
#include <QImage>
#include <QString>

class TPictureCacheFile {
public:
    using Pictures = QHash<QString, QImage>;

    // Beyond these a file is not ours: it is not read.
    static constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;
    static constexpr quint32 kMaxPictures = 256;
    static constexpr quint32 kMaxSide = 8192;
    static constexpr quint32 kMaxKeyBytes = 1024;

    static Pictures Read(const QString& path, const QString& stamp);
    static bool Write(const QString& path, const QString& stamp, const Pictures& pictures);
};

// The start-up pictures' file on any bytes: reading never fails, and what it reads is written
// and read back the same.
#include "picture_cache_file.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString ScratchFile(const char* name) {
    return QDir::temp().filePath(QStringLiteral("fuzz-pictures-%1-%2").arg(getpid()).arg(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString input = ScratchFile("in");
    static const QString output = ScratchFile("out");
    const QString stamp = QStringLiteral("stamp");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const TPictureCacheFile::Pictures pictures = TPictureCacheFile::Read(input, stamp);
    if (pictures.isEmpty())
        return 0;
    if (!TPictureCacheFile::Write(output, stamp, pictures) ||
        TPictureCacheFile::Read(output, stamp) != pictures)
        std::abort();
    return 0;
}

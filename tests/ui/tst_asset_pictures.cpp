// The window's own pictures: rendered at the size shown, and those of the first frame kept for the
// next start without ever showing a stale or damaged one.

#include "asset_picture_provider.h"
#include "picture_cache_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

namespace {

// A 20 x 10 picture of one colour.
QByteArray WideSvg(const char* colour) {
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                             "<rect width=\"20\" height=\"10\" fill=\"") +
           colour + QByteArrayLiteral("\"/></svg>");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A cache file's last four bytes are the last pixel of its last picture.
bool MarkLastPixelGreen(const QString& path) {
    QFile file(path);
    const quint32 green = qRgb(0, 255, 0);
    return file.open(QIODevice::ReadWrite) && file.seek(file.size() - 4) &&
           file.write(reinterpret_cast<const char*>(&green), 4) == 4;
}

QColor Corner(const QImage& picture) {
    return picture.pixelColor(picture.width() - 1, picture.height() - 1);
}

} // namespace

class TstAssetPictures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void picturesAreRenderedAtTheSizeShown_data();
    void picturesAreRenderedAtTheSizeShown();
    void startupPicturesAreKeptForTheNextStart();
    void aDamagedCacheFileIsRenderedAfreshAndReplaced();
    void cacheFilesThatAreNotWholeReadAsEmpty();
    void aSmallFileIsReadWithLittleMemoryToSpare();

private:
    QString Folder() const { return dir_->filePath(QStringLiteral("assets")); }
    QString CacheFile() const { return dir_->filePath(QStringLiteral("cache/start-pictures")); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TstAssetPictures::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("assets")));
    QVERIFY(WriteFile(Folder() + QStringLiteral("/wide.svg"), WideSvg("#ff0000")));
}

void TstAssetPictures::picturesAreRenderedAtTheSizeShown_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("rendered");
    // Fitted, never larger than shown: a picture rendered big only to be shrunk costs time and
    // sharpness.
    QTest::addRow("fitted in a square") << "wide.svg" << QSize(40, 40) << QSize(40, 20);
    QTest::addRow("fitted in a flat box") << "wide.svg" << QSize(200, 20) << QSize(40, 20);
    QTest::addRow("width left open") << "wide.svg" << QSize(0, 30) << QSize(60, 30);
    QTest::addRow("no box: its own size") << "wide.svg" << QSize() << QSize(20, 10);
    QTest::addRow("stretched") << "stretch/wide.svg" << QSize(40, 40) << QSize(40, 40);
    // Only plain files of the folder, and only vector ones.
    for (const char* id : {"../outside.svg", "../assets/wide.svg", "assets/wide.svg", "missing.svg",
                           "stretch/", ".svg", "wide.png", "stretch/../wide.svg", ""})
        QTest::addRow("refused: '%s'", id) << id << QSize(40, 40) << QSize(0, 0);
}

void TstAssetPictures::picturesAreRenderedAtTheSizeShown() {
    QFETCH(QString, id);
    QFETCH(QSize, box);
    QFETCH(QSize, rendered);
    QVERIFY(WriteFile(dir_->filePath(QStringLiteral("outside.svg")), WideSvg("#ff0000")));
    TAssetPictureProvider provider(Folder());
    QSize reported;
    const QImage picture = provider.requestImage(id, &reported, box);
    QCOMPARE(picture.size(), rendered);
    QCOMPARE(reported, rendered);
    if (!picture.isNull())
        QCOMPARE(Corner(picture), QColor(Qt::red));
}

void TstAssetPictures::startupPicturesAreKeptForTheNextStart() {
    {
        TAssetPictureProvider first(Folder(), CacheFile());
        QCOMPARE(Corner(first.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(40, 20))),
                 QColor(Qt::red));
        first.KeepStartupPictures();
        QTRY_VERIFY(QFile::exists(CacheFile()));
    }
    // The file's last pixel is the picture's last: marked, it shows where the next start reads.
    QVERIFY(MarkLastPixelGreen(CacheFile()));

    TAssetPictureProvider second(Folder(), CacheFile());
    QCOMPARE(Corner(second.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(40, 20))),
             QColor(Qt::green));
    // Another size, another mode: rendered, not the stored one scaled.
    const QImage larger = second.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(80, 40));
    QCOMPARE(larger.size(), QSize(80, 40));
    QCOMPARE(Corner(larger), QColor(Qt::red));
    QCOMPARE(
        Corner(second.requestImage(QStringLiteral("stretch/wide.svg"), nullptr, QSize(40, 20))),
        QColor(Qt::red));

    // A changed picture is never shown stale.
    QVERIFY(WriteFile(Folder() + QStringLiteral("/wide.svg"), WideSvg("#0000ff")));
    TAssetPictureProvider third(Folder(), CacheFile());
    QCOMPARE(Corner(third.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(40, 20))),
             QColor(Qt::blue));
}

void TstAssetPictures::aDamagedCacheFileIsRenderedAfreshAndReplaced() {
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("cache")));
    QVERIFY(WriteFile(CacheFile(), QByteArray(4096, '\xff')));
    {
        TAssetPictureProvider provider(Folder(), CacheFile());
        const QImage picture =
            provider.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(40, 20));
        QCOMPARE(picture.size(), QSize(40, 20));
        QCOMPARE(Corner(picture), QColor(Qt::red));
        provider.KeepStartupPictures();
        QTRY_VERIFY(QFile(CacheFile()).size() != 4096);
    }
    // What replaced it is read back: the mark in its last pixel shows.
    QVERIFY(MarkLastPixelGreen(CacheFile()));
    TAssetPictureProvider next(Folder(), CacheFile());
    QCOMPARE(Corner(next.requestImage(QStringLiteral("wide.svg"), nullptr, QSize(40, 20))),
             QColor(Qt::green));
}

// Cut anywhere, or followed by anything, or of another stamp, a file gives no picture at all.
void TstAssetPictures::cacheFilesThatAreNotWholeReadAsEmpty() {
    QImage red(3, 2, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QImage blue(1, 4, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    const TPictureCacheFile::Pictures pictures{{QStringLiteral("red"), red},
                                               {QStringLiteral("blue"), blue}};
    const QString path = CacheFile();
    QVERIFY(TPictureCacheFile::Write(path, QStringLiteral("stamp"), pictures));
    QCOMPARE(TPictureCacheFile::Read(path, QStringLiteral("stamp")), pictures);
    QVERIFY(TPictureCacheFile::Read(path, QStringLiteral("other stamp")).isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QString damaged = dir_->filePath(QStringLiteral("damaged"));
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        QVERIFY(WriteFile(damaged, whole.left(cut)));
        QVERIFY2(TPictureCacheFile::Read(damaged, QStringLiteral("stamp")).isEmpty(),
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    QVERIFY(WriteFile(damaged, whole + '\0'));
    QVERIFY(TPictureCacheFile::Read(damaged, QStringLiteral("stamp")).isEmpty());
}

// The bound on the file's size is no measure of what its reading sets aside: with 32 MB of
// address space to spare, a file of a few bytes reads whole.
void TstAssetPictures::aSmallFileIsReadWithLittleMemoryToSpare() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's shadow memory takes the address space");
#endif
    QImage green(2, 2, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    const TPictureCacheFile::Pictures pictures{{QStringLiteral("green"), green}};
    const QString path = CacheFile();
    QVERIFY(TPictureCacheFile::Write(path, QStringLiteral("stamp"), pictures));

    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("VmSize:");
    QVERIFY(at >= 0);
    const rlim_t used = text.mid(at + 7).trimmed().split(' ').constFirst().toULongLong() * 1024;
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit capped = old;
    capped.rlim_cur = used + (rlim_t(32) << 20);
    setrlimit(RLIMIT_AS, &capped);
    TPictureCacheFile::Pictures read;
    try {
        read = TPictureCacheFile::Read(path, QStringLiteral("stamp"));
    } catch (const std::bad_alloc&) {
    }
    setrlimit(RLIMIT_AS, &old);
    QCOMPARE(read, pictures);
}

QTEST_MAIN(TstAssetPictures)
#include "tst_asset_pictures.moc"

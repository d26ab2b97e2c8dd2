#pragma once
// Serves the window's own vector pictures to QML as "image://asset/<file>" (fitted to the box
// asked for, keeping their shape) and "image://asset/stretch/<file>" (filling it), rendered at
// the size they are shown: never larger, so no picture is rendered big to be shrunk on screen.
//
// With a cache file, the pictures the window reads for its first frame are kept rendered for the
// next start (TPictureCacheFile). A stored picture is used only for the same file contents, size
// and Qt version; any other is rendered afresh.
//
// Threads: requestImage on any thread (QML reads asynchronous pictures on its own thread);
// KeepStartupPictures on the main thread.

#include <QHash>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <mutex>

class QQmlEngine;

class TAssetPictureProvider final : public QQuickImageProvider {
public:
    // folder holds the vector files; cacheFile empty: nothing is kept between starts.
    explicit TAssetPictureProvider(QString folder = QStringLiteral(":/assets"),
                                   QString cacheFile = {});

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The first frame is shown: the pictures the main thread read for it are written to the cache
    // file, on a worker, unless the file holds them already. Later pictures are not kept.
    void KeepStartupPictures();

    // Where the start-up pictures are kept for this user.
    static QString DefaultCacheFile();

private:
    QImage Stored(const QString& key);
    void NoteStartupPicture(const QString& key, const QImage& picture);

    const QString folder_;
    const QString cacheFile_;

    std::mutex mutex_; // guards the members below
    bool cacheRead_ = false;
    bool startupOver_ = false;
    bool startupMissed_ = false;     // a start-up picture was not in the file
    QHash<QString, QImage> stored_;  // read from the cache file, by key
    QHash<QString, QImage> startup_; // read for the first frame, by key
};

// Adds a provider to engine under the name "asset" (the engine owns it) and returns it.
TAssetPictureProvider* InstallAssetPictures(QQmlEngine& engine, const QString& cacheFile = {});

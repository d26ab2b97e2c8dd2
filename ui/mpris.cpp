/*
 * Publishes the main window's player on the desktop session bus as an MPRIS media player, so
 * desktop media controls can show and drive it. Two adaptors, children of the service object,
 * answer the root and Player interfaces. The root one forwards Raise to the window. The Player one
 * reads status, metadata and volume from the service and passes play, pause, stop and volume
 * writes back to it, and the service turns them into the window's button handlers and player-panel
 * calls. Once the object and a bus name are registered, the panel's playback, volume and
 * stream-title signals drive AnnounceChanges. That method sends PropertiesChanged only for values
 * that differ from the last ones it sent.
 */
#include "mpris.h"

#include "app_id.h"
#include "player_panel.h"
#include "tf_principal.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace {

// The preferred bus name; if another process holds it, the constructor appends ".instance<pid>" to
// it.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.radiozelvorna");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kStationName = QStringLiteral("Rádio Zelvorna");
// Track ids live under the application's own path; only NoTrack may be under /org/mpris.
const QString kTrackPath =
    QString::fromLatin1(zelvorna::kAppObjectPath) + QStringLiteral("/track/%1");
// Reported as the track id while stopped, when Metadata carries nothing else.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// org.mpris.MediaPlayer2: who we are. The window can be raised, not quit, from outside.
class TRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // Holds the window by reference, so the window must outlive this adaptor and the service that
    // owns it.
    TRootAdaptor(TF_Principal& window, QObject* parent)
        : QDBusAbstractAdaptor(parent), window_(window) {}
    // Reports false, matching Quit below, which does nothing.
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return kStationName; }
    QString DesktopEntry() const { return QString::fromLatin1(zelvorna::kAppId); }
    QStringList SupportedUriSchemes() const { return {"http", "https"}; }
    // What the engine decodes, by the types servers send for it.
    QStringList SupportedMimeTypes() const {
        return {"audio/mpeg", "audio/aac",    "audio/aacp", "audio/ogg",   "application/ogg",
                "audio/opus", "audio/vorbis", "audio/flac", "audio/x-flac"};
    }

public slots:
    // The only root method with an effect.
    void Raise() { window_.RaiseWindow(); }
    void Quit() {}

private:
    TF_Principal& window_;
};

// org.mpris.MediaPlayer2.Player: a live stream, so no seeking and no next or previous.
class TPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    // Reads and writes go through the service, which is this adaptor's parent and so outlives it.
    TPlayerAdaptor(TMprisService& service, QObject* parent)
        : QDBusAbstractAdaptor(parent), service_(service) {}
    QString PlaybackStatus() const { return service_.PlaybackStatus(); }
    // MinimumRate and MaximumRate read this same getter, so the rate range is 1.0 to 1.0, and
    // SetRate ignores writes.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return service_.Metadata(); }
    double Volume() const { return service_.Volume(); }
    void SetVolume(double volume) { service_.SetVolume(volume); }
    // A live stream has no position, so it always reads 0; CanSeek is false to match.
    qlonglong Position() const { return 0; }
    bool Yes() const { return true; }
    bool No() const { return false; }

public slots:
    void Play() { service_.Play(); }
    void Pause() { service_.Pause(); }
    void PlayPause() { service_.PlayPause(); }
    void Stop() { service_.Stop(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    TMprisService& service_;
};

} // namespace

TMprisService::TMprisService(TF_Principal& window, QObject* parent)
    : QObject(parent), window_(window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;                     // no desktop session: the window works as before
    // Both adaptors are created before registerObject, which exports the adaptors the object
    // already has.
    new TRootAdaptor(window, this); // owned by this object, as adaptors are
    new TPlayerAdaptor(*this, this);
    if (!bus.registerObject(kPath, this))
        return;
    // The name may be held by a copy that does not answer: MPRIS's per-instance name keeps this
    // one on the media controls all the same.
    serviceName_ = kService;
    // The per-instance name is tried only when the plain name is refused.
    if (!bus.registerService(serviceName_)) {
        serviceName_ =
            kService + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(serviceName_)) {
            // With no name at all the object is withdrawn and registered_ stays false, so no
            // signals are connected and the destructor releases nothing.
            bus.unregisterObject(kPath);
            return;
        }
    }
    registered_ = true;
    // Worked out once here, so Metadata does no file work.
    artUrl_ = ArtUrl();
    TPlayerPanel* player = window.player();
    // Both member signals go through the same connect, and each one makes AnnounceChanges compare
    // everything.
    for (auto changed : {&TPlayerPanel::playbackStateChanged, &TPlayerPanel::volumeValueChanged})
        connect(player, changed, this, &TMprisService::AnnounceChanges);
    connect(player, &TPlayerPanel::streamTitleChanged, this, [this] {
        // A new stream title moves the track id on, for example from .../track/3 to .../track/4,
        // so the new song is announced as a new track.
        ++track_;
        AnnounceChanges();
    });
    // Seeding the last values here means the first announcement carries only changes made after
    // registration.
    lastStatus_ = PlaybackStatus();
    lastMetadata_ = Metadata();
    lastVolume_ = Volume();
}

// Releases the name and the object only if the constructor got both.
TMprisService::~TMprisService() {
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(kPath);
}

QString TMprisService::PlaybackStatus() const {
    // Any state other than Playing or Paused ends as "Stopped".
    switch (window_.player()->playbackState()) {
    case TPlayerPanel::PlaybackState::Playing:
        return QStringLiteral("Playing");
    case TPlayerPanel::PlaybackState::Paused:
        return QStringLiteral("Paused");
    case TPlayerPanel::PlaybackState::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Stopped, there is no track. "Artist - Title" is how stations send both; a title without the
// separator is all title.
QVariantMap TMprisService::Metadata() const {
    QVariantMap metadata;
    const TPlayerPanel& player = *window_.player();
    // While stopped, only the NoTrack id is sent: no album, art or title.
    if (player.playbackState() == TPlayerPanel::PlaybackState::Stopped) {
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(kNoTrack)));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(kTrackPath.arg(track_))));
    metadata.insert(QStringLiteral("xesam:album"), kStationName);
    if (!artUrl_.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), artUrl_);
    const QString title = player.streamTitle();
    if (title.isEmpty())
        return metadata;
    // For example, "Ana - Sol" has the separator at index 3, giving artist "Ana" and title "Sol"
    // (from index 6). A separator at index 0 fails the check, so the whole string becomes the
    // title.
    const qsizetype separator = title.indexOf(QLatin1String(" - "));
    if (separator > 0) {
        // The artist is sent as a one-item string list.
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{title.left(separator)});
        metadata.insert(QStringLiteral("xesam:title"), title.mid(separator + 3));
    } else {
        metadata.insert(QStringLiteral("xesam:title"), title);
    }
    return metadata;
}

double TMprisService::Volume() const {
    // The panel's 0–100 value becomes 0–1, so 51 is reported as 0.51.
    return window_.player()->volumeValue() / 100.0;
}

// The slider's own path: its value, and the tracking notification that passes it on.
void TMprisService::SetVolume(double volume) {
    // Values outside 0–1 are clamped: 1.3 sets 100 and -0.2 sets 0.
    window_.player()->setVolumeValue(std::clamp(volume, 0.0, 1.0) * 100.0);
}

void TMprisService::Play() {
    // Play and Pause share the play button's handler, and each calls it only when the player is
    // not already in the state it asks for.
    if (!window_.player()->isPlaying())
        window_.Botao_PlayClick();
}

void TMprisService::Pause() {
    if (window_.player()->isPlaying())
        window_.Botao_PlayClick();
}

void TMprisService::PlayPause() {
    window_.Botao_PlayClick();
}

void TMprisService::Stop() {
    window_.Botao_StopClick();
}

// PropertiesChanged with what differs from the last announcement.
void TMprisService::AnnounceChanges() {
    QVariantMap changed;
    // Each changed value replaces its last-sent copy before sending, so the next call compares
    // against what was announced.
    if (const QString status = PlaybackStatus(); status != lastStatus_) {
        lastStatus_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (const QVariantMap metadata = Metadata(); metadata != lastMetadata_) {
        lastMetadata_ = metadata;
        changed.insert(QStringLiteral("Metadata"), metadata);
    }
    if (const double volume = Volume(); volume != lastVolume_) {
        lastVolume_ = volume;
        changed.insert(QStringLiteral("Volume"), volume);
    }
    // Signals that change nothing visible, such as a volume set to its current value, send no
    // message.
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed properties and an empty list of
    // invalidated ones.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// The installed icon, or the same picture rendered once into the cache for a copy that is not
// installed.
QString TMprisService::ArtUrl() const {
    // The path is taken relative to the executable's folder, for a layout with bin/ next to
    // share/.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../share/icons/hicolor/256x256/apps/radio-zelvorna.png"));
    if (QFileInfo(installed).isFile())
        return QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath()).toString();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/radio-zelvorna");
    const QString rendered = cache + QStringLiteral("/logo.png");
    // The icon is rendered only when no earlier start left logo.png. If saving fails the URL is
    // empty, and Metadata then leaves out mpris:artUrl.
    if (!QFileInfo(rendered).isFile()) {
        QDir().mkpath(cache);
        if (!QIcon(QStringLiteral(":/assets/app_icon.svg")).pixmap(256, 256).save(rendered))
            return QString();
    }
    return QUrl::fromLocalFile(rendered).toString();
}

#include "mpris.moc"

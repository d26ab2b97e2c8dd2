/*
 * Desktop player that opens one URL stream at a time through the engine binding. Play waits for
 * the buffer, reports the station name and bit rate, then the current title. It also registers
 * syncs whose plain functions call back into the player. DoNotice passes a sync's notice on only
 * when it comes from the active channel. InitRadio must come first, because it opens the output
 * and clears every callback; the setters and SetStreamURL come before Play.
 */
#include "radio_desktop.h"

#include "legacy_text.h"
#include "logging.h"
#include "zelvorna_timing.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

// Player whose InitRadio ran last. MetaSync falls back to it when it gets no user pointer, and a
// player's destructor clears it only if it still points at that player.
std::atomic<TPlatformRadio*> ARadio{nullptr};

namespace {

// Play passes the URL as UTF-16 through utf16(), which is why the Unicode flag is set.
constexpr DWORD kStreamFlags =
    BASS_UNICODE | BASS_STREAM_STATUS | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE;
constexpr QWORD kFilePositionError = ~QWORD(0);
// FilePosition's 64-bit all-ones value truncates to this when cast to DWORD in WaitForBuffer, so
// one test catches both the engine's error and an unbound entry.
constexpr DWORD kLengthError = 0xFFFFFFFFu;
// Enough buffered to start playback without an early underrun.
constexpr uint32_t kStartPercent = 75;
// Pause between buffer polls: the engine fills in network-sized steps, no need to spin.
constexpr unsigned long kPollIntervalMs = 10;

const QString kPluginFile = QStringLiteral("libbass.dll");
const QString kNoticeCaption = QStringLiteral("Error!");
const QString kNoticeText = QStringLiteral("This Method Doesnt Working On Windows OS");

// Function-local static shared by every player: SetNoticeHook replaces it for all of them.
TPlatformRadio::NoticeHook& InstalledNoticeHook() {
    static TPlatformRadio::NoticeHook hook;
    return hook;
}

// Header lines are null-terminated strings one after the other, ended by an empty one.
template <typename Visit> void ForEachLine(const char* lines, Visit visit) {
    // For "a\0bc\0\0" it visits "a", steps 2, visits "bc", steps 3, then stops at the empty line.
    // The pointer must not be null; ReportBroadcastInfo checks before calling.
    for (const char* line = lines; *line;) {
        const QByteArrayView view(line);
        visit(view);
        line += view.size() + 1;
    }
}

} // namespace

QString DecodeEngineText(QByteArrayView bytes) {
    return zelvorna::DecodeUtf8OrWindows1252(bytes);
}

extern "C" void MetaSync(HSYNC, DWORD, DWORD, void* user) {
    // Play registers it with its own player as user. With no user pointer, the title goes to the
    // player in ARadio, if any.
    TPlatformRadio* radio = user ? static_cast<TPlatformRadio*>(user) : ARadio.load();
    if (radio)
        radio->DoMeta();
}

namespace {
TStreamNotice StallNotice(DWORD data) {
    switch (data) {
    case BASS_STALL_RESUMED:
        return TStreamNotice::Resumed;
    case BASS_STALL_REFILLING:
        return TStreamNotice::SlowLink;
    case BASS_STALL_OFF_AIR:
        return TStreamNotice::OffAir;
    case BASS_STALL_NO_NETWORK:
        return TStreamNotice::NoNetwork;
    default:
        // Any stall value not listed is reported as Reconnecting.
        return TStreamNotice::Reconnecting;
    }
}
} // namespace

// One plain function per sync kind: the engine tells the kind only by which function it calls.
extern "C" void NoticeSync(HSYNC, DWORD channel, DWORD data, void* user) {
    if (auto* radio = static_cast<TPlatformRadio*>(user))
        radio->DoNotice(channel, StallNotice(data));
}

extern "C" void DeviceSync(HSYNC, DWORD channel, DWORD data, void* user) {
    if (auto* radio = static_cast<TPlatformRadio*>(user))
        radio->DoNotice(channel, data == 1 ? TStreamNotice::OutputBack : TStreamNotice::NoOutput);
}

extern "C" void EndSync(HSYNC, DWORD channel, DWORD, void* user) {
    if (auto* radio = static_cast<TPlatformRadio*>(user))
        radio->DoNotice(channel, TStreamNotice::Ended);
}

// Keeps a reference to the binding, which must outlive the player.
TPlatformRadio::TPlatformRadio(const BassApi& api) : FApi(api) {}

TPlatformRadio::~TPlatformRadio() {
    // The stream's title sync points here: once its stream is freed the engine runs it no more.
    UnloadRadio();
    TPlatformRadio* self = this;
    // Clears ARadio only if it still points here, so destroying an older player leaves a newer
    // player's registration in place.
    ARadio.compare_exchange_strong(self, nullptr);
}

void TPlatformRadio::SetNoticeHook(NoticeHook hook) {
    InstalledNoticeHook() = std::move(hook);
}

void TPlatformRadio::InitRadio(TWindowHandle iHandle) {
    FActiveChannel = 0;
    // Every callback is dropped here, so callers install them after InitRadio.
    FStatusProc = nullptr;
    FBroadcastInfoProc = nullptr;
    FBroadcastMetaProc = nullptr;
    FStreamNoticeProc = nullptr;
    // The engine's entry point takes the window's handle as a pointer.
    void* window = reinterpret_cast<void*>(iHandle); // NOLINT(performance-no-int-to-ptr)
    // An unbound or releasing engine yields the fallback 0, which is treated like a failed open.
    const bool opened = CallEngine<&BassApi::BASS_Init>(FApi, BOOL(0), -1, DWORD(44100), DWORD(0),
                                                        window, nullptr) != 0;
    if (opened) {
        const QString plugin = BASS_FOLDER() + kPluginFile;
        CallEngine<&BassApi::BASS_PluginLoad>(
            FApi, HPLUGIN(0), reinterpret_cast<const char*>(plugin.utf16()), DWORD(BASS_UNICODE));
        CallEngine<&BassApi::BASS_SetConfig>(FApi, BOOL(0), DWORD(BASS_CONFIG_NET_PLAYLIST),
                                             DWORD(1));
        CallEngine<&BassApi::BASS_SetConfig>(FApi, BOOL(0), DWORD(BASS_CONFIG_NET_PREBUF),
                                             DWORD(0));
    } else {
        qCDebug(lcRadio) << "no audio output:" << EngineError();
    }
    // Set even when the output failed to open.
    ARadio = this;
}

void TPlatformRadio::UnloadRadio() {
    // Reads the channel once, so the test and the call see the same handle.
    const DWORD channel = FActiveChannel;
    if (channel != 0)
        CallEngine<&BassApi::BASS_StreamFree>(FApi, BOOL(0), channel);
}

int TPlatformRadio::EngineError() const {
    return CallEngine<&BassApi::BASS_ErrorGetCode>(FApi, int(BASS_ERROR_UNKNOWN));
}

void TPlatformRadio::SetVolume(float AValue) {
    // NaN becomes 0 and the value is clamped to 0..100. For example, 150 becomes 100 and is
    // applied as 1.0.
    FVolume = std::isnan(AValue) ? 0.0f : std::clamp(AValue, 0.0f, 100.0f);
    // Until SetVolume runs, ApplyVolume leaves the engine's own volume on new streams.
    FVolumeChosen = true;
    const DWORD channel = FActiveChannel;
    if (channel != 0)
        ApplyVolume(channel);
}

float TPlatformRadio::GetVolume() {
    return FVolume;
}

void TPlatformRadio::ApplyVolume(DWORD handle) {
    if (FVolumeChosen)
        CallEngine<&BassApi::BASS_ChannelSetAttribute>(FApi, BOOL(0), handle,
                                                       DWORD(BASS_ATTRIB_VOL), FVolume / 100.0f);
}

bool TPlatformRadio::Play() {
    // The previous stream is freed before the next opens, so at most one stream is ever playing.
    CallEngine<&BassApi::BASS_StreamFree>(FApi, BOOL(0), DWORD(FActiveChannel));
    const QString url = FStreamURL;
    const HSTREAM handle = CallEngine<&BassApi::BASS_StreamCreateURL>(
        FApi, HSTREAM(0), static_cast<const void*>(url.utf16()), DWORD(0), kStreamFlags,
        static_cast<DOWNLOADPROC*>(nullptr), static_cast<void*>(nullptr));
    // Stored even when it is 0, so Pause, UnloadRadio and DoNotice then ignore the freed stream.
    FActiveChannel = handle;
    if (handle == 0) {
        // Kept for LastOpenFailure to map into a reason.
        FLastError = EngineError();
        qCDebug(lcRadio) << "could not open" << url << "error" << FLastError.load();
        return false;
    }
    FLastError = BASS_OK;
    ApplyVolume(handle);

    // Play blocks here until WaitForBuffer returns. Station info and the first title are read
    // after buffering, and the syncs are set before playback starts.
    WaitForBuffer();
    zelvorna::TimingMark("radio: buffering rule met");
    ReportBroadcastInfo();
    DoMeta();
    // What becomes of the stream reaches the player panel: titles, a lost and returned
    // connection or sound device, the end.
    const std::pair<DWORD, SYNCPROC*> syncs[] = {{BASS_SYNC_META, &MetaSync},
                                                 {BASS_SYNC_STALL, &NoticeSync},
                                                 {BASS_SYNC_DEV_FAIL, &DeviceSync},
                                                 {BASS_SYNC_END, &EndSync}};
    // Each sync carries this player as user, so the player must outlive its stream; the destructor
    // frees the stream first.
    for (const auto& [type, proc] : syncs)
        CallEngine<&BassApi::BASS_ChannelSetSync>(FApi, HSYNC(0), DWORD(handle), type, QWORD(0),
                                                  proc, static_cast<void*>(this));
    CallEngine<&BassApi::BASS_ChannelPlay>(FApi, BOOL(0), DWORD(handle), BOOL(0));
    Report(strCompleted, 100);
    return true;
}

QWORD TPlatformRadio::FilePosition(DWORD mode) const {
    // Returns all-ones both on an engine error and when the entry cannot be called.
    return CallEngine<&BassApi::BASS_StreamGetFilePosition>(FApi, kFilePositionError,
                                                            DWORD(FActiveChannel), mode);
}

void TPlatformRadio::Report(const QString& text, int32_t progress) {
    // Copies the callback first, so the test and the call use the same one.
    if (TStatusProc proc = FStatusProc)
        proc(text, progress);
}

// One "Loading..." report per pass until more than kStartPercent is buffered, the download
// ends, or the length cannot be read.
void TPlatformRadio::WaitForBuffer() {
    for (;;) {
        // Suppose END is 1000 and BUFFER is 800. Then percent is 80, which is above 75, so the
        // wait ends. If BUFFER is all-ones, it becomes -1; times 100 that is -100, divided by 1000
        // gives 0.
        const auto length = static_cast<DWORD>(FilePosition(BASS_FILEPOS_END));
        if (length == kLengthError)
            return;
        // Wrapping arithmetic keeps the engine's all-ones error value harmless.
        const auto buffered = static_cast<int64_t>(FilePosition(BASS_FILEPOS_BUFFER));
        const int64_t percent =
            length == 0
                ? 0
                : static_cast<int64_t>(static_cast<uint64_t>(buffered) * 100u) / int64_t(length);
        const auto progress = static_cast<int32_t>(static_cast<uint32_t>(percent));
        Report(strLoading, progress);
        if (static_cast<uint32_t>(progress) > kStartPercent)
            return;
        // A download that is no longer connected will buffer no more, so waiting stops.
        if (FilePosition(BASS_FILEPOS_CONNECTED) == 0)
            return;
        QThread::msleep(kPollIntervalMs);
    }
}

const char* TPlatformRadio::Tags(DWORD kind) const {
    return CallEngine<&BassApi::BASS_ChannelGetTags>(FApi, static_cast<const char*>(nullptr),
                                                     DWORD(FActiveChannel), kind);
}

void TPlatformRadio::ReportBroadcastInfo() {
    // ICY headers are used first; HTTP headers are used when ICY is missing or empty. With
    // neither, no info is reported.
    const char* lines = Tags(BASS_TAG_ICY);
    if (!lines || !*lines)
        lines = Tags(BASS_TAG_HTTP);
    if (!lines || !*lines)
        return;
    QString name = strUnknown;
    QString bitRate = strUnknown;
    ForEachLine(lines, [&](QByteArrayView line) {
        // The slice skips the 9 bytes of the key, so "icy-br:128" becomes "bitrate: 128" (7 bytes
        // skipped). A key that never appears stays strUnknown.
        if (line.startsWith("icy-name:"))
            name = DecodeEngineText(line.sliced(9));
        else if (line.startsWith("icy-br:"))
            bitRate = QStringLiteral("bitrate: ") + DecodeEngineText(line.sliced(7));
    });
    if (TBroadcastInfoProc proc = FBroadcastInfoProc)
        proc(name, bitRate);
}

void TPlatformRadio::DoMeta() {
    const char* meta = Tags(BASS_TAG_META);
    // No title is reported when the tag is missing, has no StreamTitle, or no callback is
    // installed.
    if (!meta)
        return;
    const QString text = DecodeEngineText(QByteArrayView(meta));
    const qsizetype found = text.indexOf(QLatin1String("StreamTitle="));
    if (found < 0)
        return;
    const TBroadcastMetaProc proc = FBroadcastMetaProc;
    if (!proc)
        return;
    proc(IcyTitle(text, found));
}

// The title runs from after "StreamTitle=" and its opening quote to the quote that closes it:
// the first "';" after it, else the text's last quote, else the text's end. A ';' inside the
// title ("Rock;Pop") is the title's own, as stations send it and as the desktop's media panel
// shows it.
QString TPlatformRadio::IcyTitle(const QString& tag, qsizetype titleKey) {
    // Skips 13 characters. For "StreamTitle='A;B';", start is 13 and "';" is found at 16, so the
    // title is "A;B".
    const qsizetype start = titleKey + qsizetype(sizeof("StreamTitle='")) - 1;
    if (start >= tag.size())
        return QString();
    qsizetype end = tag.indexOf(QLatin1String("';"), start);
    if (end < 0) {
        end = tag.lastIndexOf(QLatin1Char('\''));
        if (end < start)
            end = tag.size();
    }
    return tag.mid(start, end - start);
}

void TPlatformRadio::Pause() {
    const DWORD channel = FActiveChannel;
    // Stops the channel but keeps FActiveChannel, so the next Play frees it.
    if (channel != 0)
        CallEngine<&BassApi::BASS_ChannelStop>(FApi, BOOL(0), channel);
}

void TPlatformRadio::SetStreamURL(QString AUrl) {
    FStreamURL = std::move(AUrl);
}
void TPlatformRadio::SetStreamNoticeProc(TStreamNoticeProc AProc) {
    FStreamNoticeProc = AProc;
}

int TPlatformRadio::RefillPercent() {
    const QWORD toCome = FilePosition(BASS_FILEPOS_BUFFERING);
    // If 30 remains to come, the result is 70. Any value above 100, including the all-ones error,
    // reads as 100.
    return toCome > 100 ? 100 : int(100 - toCome);
}

void TPlatformRadio::SystemSleep(bool sleeping) {
    // Pauses and restarts the whole output, not just the active channel.
    if (sleeping)
        CallEngine<&BassApi::BASS_Pause>(FApi, BOOL(0));
    else
        CallEngine<&BassApi::BASS_Start>(FApi, BOOL(0));
}

TOpenFailure TPlatformRadio::LastOpenFailure() {
    switch (FLastError.load()) {
    case BASS_OK:
        return TOpenFailure::None;
    case BASS_ERROR_TIMEOUT:
        return TOpenFailure::NoAnswer;
    case BASS_ERROR_FILEFORM:
    case BASS_ERROR_FORMAT:
        return TOpenFailure::NotAudio;
    case BASS_ERROR_INIT:
    case BASS_ERROR_DEVICE:
        return TOpenFailure::NoDevice;
    default:
        return TOpenFailure::Unreachable;
    }
}

void TPlatformRadio::DoNotice(DWORD channel, TStreamNotice notice) {
    // Notices from a stream other than the active one are dropped, such as one replaced by a later
    // Play.
    if (channel != FActiveChannel)
        return;
    if (const TStreamNoticeProc proc = FStreamNoticeProc)
        proc(notice);
}

void TPlatformRadio::SetStatusProc(TStatusProc AProc) {
    FStatusProc = AProc;
}
void TPlatformRadio::SetBroadcastInfoProc(TBroadcastInfoProc AProc) {
    FBroadcastInfoProc = AProc;
}
void TPlatformRadio::SetBroadcastMetaProc(TBroadcastMetaProc AProc) {
    FBroadcastMetaProc = AProc;
}

void TPlatformRadio::PauseRadioOnIncomingCalls(bool APauseOnIncomingCalls) {
    FPauseOnIncomingCalls = APauseOnIncomingCalls;
    // The choice is stored, then the fixed caption and text go to the hook if one is installed.
    if (const NoticeHook& hook = InstalledNoticeHook())
        hook(kNoticeCaption, kNoticeText);
}

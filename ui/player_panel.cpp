#include "player_panel.h"

#include "logging.h"
#include "main_thread.h"
#include "property_setter.h"
#include "radio.h"
#include "worker.h"
#include "zelvorna_timing.h"

#include <QMetaObject>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int kShutdownWaitMs = 1500;
constexpr int kIconPlay = 0;
constexpr int kIconPauseBlue = 3;
constexpr int kIconStop = 4;
constexpr int kIconStopBlue = 5;

const QString kLoadingText = QStringLiteral("Comunicando com o Servidor\rÉ Rapidinho");
const QString kAttemptText = QStringLiteral("Comunicando com o Servidor\rÉ Rapidinho...");

// The status line, in the listener's words.
QString FailureText(TOpenFailure failure) {
    switch (failure) {
    case TOpenFailure::None:
        return QString();
    case TOpenFailure::NoAnswer:
        return QStringLiteral("O servidor não respondeu.");
    case TOpenFailure::NotAudio:
        return QStringLiteral("O servidor não enviou uma transmissão de áudio.");
    case TOpenFailure::NoDevice:
        return QStringLiteral("Nenhum dispositivo de som disponível.");
    case TOpenFailure::Unreachable:
        break;
    }
    return QStringLiteral("Não foi possível conectar ao servidor.");
}

const QString kReconnectingText = QStringLiteral("Conexão perdida. Reconectando…");
const QString kNoNetworkText = QStringLiteral("Sem conexão com a internet. Tentando de novo…");
const QString kOffAirText = QStringLiteral("A rádio está fora do ar. Tentando de novo…");
const QString kNoOutputText = QStringLiteral("Sem saída de som. Tentando de novo…");
const QString kSlowLinkText = QStringLiteral("Conexão lenta. Carregando…");
constexpr int kRefillShownEveryMs = 250;
const QString kEndedText = QStringLiteral("A transmissão terminou.");

// The line for trouble of the connection while the stream plays.
QString TroubleText(TStreamNotice trouble) {
    switch (trouble) {
    case TStreamNotice::Reconnecting:
        return kReconnectingText;
    case TStreamNotice::NoNetwork:
        return kNoNetworkText;
    case TStreamNotice::OffAir:
        return kOffAirText;
    default:
        return QString();
    }
}

} // namespace

using zelvorna::TWorker;

TPlayerPanel::TPlayerPanel(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), loadingText_(kLoadingText) {
    refillShown_.setInterval(kRefillShownEveryMs);
    connect(&refillShown_, &QTimer::timeout, this, &TPlayerPanel::ShowRefill);
}

TPlayerPanel::~TPlayerPanel() = default;

void TPlayerPanel::CreateRadio(QWindow* owner) {
    Player_Radio_Zelvorna = std::shared_ptr<TRadio>(deps_.makeRadio());
    Player_Radio_Zelvorna->SetOwner(owner);
    SetState(PanelState::Idle);
}

void TPlayerPanel::SetUpVolume() {
    volumeMinimum_ = 0;
    emit volumeRangeChanged();
    volumeMaximum_ = 100;
    emit volumeRangeChanged();
    setVolumeValue(50);
}

void TPlayerPanel::Shutdown() {
    // A connection blocked in the engine returns once the output is closed.
    TRadio::AbortAll();
    if (!TWorker::WaitForAll(kShutdownWaitMs))
        qCDebug(lcWindow) << "a worker still runs at close";
    Player_Radio_Zelvorna.reset();
}

// ---- Play and stop ----

void TPlayerPanel::PlayClick() {
    if (busy() || !Player_Radio_Zelvorna)
        return;
    zelvorna::TimingMark("window: play pressed");
    ForgetTrouble();
    setStatusText(QString());
    if (state_ != PanelState::Playing) {
        // Nothing plays: connect anew, whether first, after a pause, a stop or the stream's end.
        StartConnectionAttempt();
        return;
    }
    Pause();
    SetState(PanelState::Paused);
}

void TPlayerPanel::StartConnectionAttempt() {
    setConnecting(true);
    setSpinnerRunning(true);
    setLoadingText(kAttemptText);
    setOverlayInFront(true);
    // The thread holds its own reference: closing the window while a connect blocks never frees
    // the radio component under it.
    auto outcome = std::make_shared<TAttemptOutcome>();
    auto* worker = TWorker::Create([this, radio = Player_Radio_Zelvorna, outcome](TWorker& self) {
        ConnectionAttemptBody(self, radio, *outcome);
    });
    worker->SetOnTerminate(
        [this, outcome](TWorker* sender) { Terminate_Carrega_Radio(sender, *outcome); });
    worker->Start();
}

// Connection thread.
void TPlayerPanel::ConnectionAttemptBody(TWorker& worker, const std::shared_ptr<TRadio>& radio,
                                         TAttemptOutcome& outcome) {
    radio->SetStatusProc(deps_.statusProc);
    radio->SetBroadcastInfoProc(deps_.broadcastInfoProc);
    radio->SetBroadcastMetaProc(deps_.broadcastMetaProc);
    radio->SetStreamNoticeProc(deps_.streamNoticeProc);
    zelvorna::TimingMark("window: connection thread running");
    bool connected = false;
    for (qsizetype i = 0; i < deps_.streams.size() && !connected && !TWorker::ShuttingDown(); ++i) {
        if (i > 0)
            zelvorna::TimingMark("window: https failed, trying http");
        radio->SetStreamURL(deps_.streams.at(i));
        connected = radio->Play();
    }
    if (TWorker::ShuttingDown())
        return; // the panel may be gone
    outcome.failure = connected ? TOpenFailure::None : radio->LastOpenFailure();
    outcome.connected = connected;
    if (connected)
        worker.Synchronize([this] { ConnectedStep(); });
}

void TPlayerPanel::ConnectedStep() {
    SetState(PanelState::Playing);
}

// A failed attempt leaves nothing connected; a stop state stays until a connection succeeds.
void TPlayerPanel::Terminate_Carrega_Radio(TWorker* Sender, const TAttemptOutcome& outcome) {
    setConnecting(false);
    setSpinnerRunning(false);
    setOverlayInFront(false);
    if (!outcome.connected && state_ != PanelState::Stopped)
        SetState(PanelState::Idle);
    if (Sender && Sender->HasFatalError()) {
        if (deps_.showMessage)
            deps_.showMessage(Sender->FatalErrorMessage());
        return;
    }
    if (!outcome.connected)
        setStatusText(FailureText(outcome.failure));
}

void TPlayerPanel::ReportStreamNotice(TStreamNotice notice) {
    zelvorna::PostToMainThread(this, [this, notice] { StreamNotice(notice); });
}

// An attempt under way replaces the stream: what the old one says no longer matters. The line
// says the worst of what is known: no sound output, else the connection's trouble; it clears once
// sound is heard again.
void TPlayerPanel::StreamNotice(TStreamNotice notice) {
    if (busy() || !Playing())
        return;
    switch (notice) {
    case TStreamNotice::Reconnecting:
    case TStreamNotice::NoNetwork:
    case TStreamNotice::OffAir:
    case TStreamNotice::SlowLink:
        linkTrouble_ = notice;
        break;
    case TStreamNotice::Resumed:
        linkTrouble_.reset();
        break;
    case TStreamNotice::NoOutput:
        outputLost_ = true;
        break;
    case TStreamNotice::OutputBack:
        outputLost_ = false;
        break;
    case TStreamNotice::Ended:
        // Nothing connected, and the next press connects.
        setProgressValue(0);
        setOverlayInFront(false);
        ForgetTrouble();
        setStatusText(kEndedText);
        SetState(PanelState::Idle);
        return;
    }
    ShowTrouble();
}

void TPlayerPanel::ShowTrouble() {
    if (outputLost_)
        setStatusText(kNoOutputText);
    else if (linkTrouble_ == TStreamNotice::SlowLink)
        ShowRefill();
    else
        setStatusText(linkTrouble_ ? TroubleText(*linkTrouble_) : QString());
}

void TPlayerPanel::SystemSleep(bool sleeping) {
    if (Player_Radio_Zelvorna)
        Player_Radio_Zelvorna->SystemSleep(sleeping);
}

// A stop ends the stream for the listener: the next press on play connects anew.
void TPlayerPanel::StopClick() {
    if (busy())
        return;
    ForgetTrouble();
    setStatusText(QString());
    if (state_ == PanelState::Playing)
        Pause();
    setProgressValue(0);
    SetState(PanelState::Stopped);
}

// A press starts over: what the old stream said no longer holds.
void TPlayerPanel::ForgetTrouble() {
    linkTrouble_.reset();
    outputLost_ = false;
}

// While the buffer refills the status line says how far it has come.
void TPlayerPanel::ShowRefill() {
    if (!Player_Radio_Zelvorna)
        return;
    const int percent = std::clamp(Player_Radio_Zelvorna->RefillPercent(), 0, 100);
    setStatusText(kSlowLinkText + QStringLiteral(" %1%").arg(percent));
    refillShown_.start(); // setStatusText stopped it
}

void TPlayerPanel::Pause() {
    if (Player_Radio_Zelvorna)
        Player_Radio_Zelvorna->Pause();
}

void TPlayerPanel::ReportStatus(int progress) {
    if (zelvorna::OnMainThread()) {
        setProgressValue(progress);
        return;
    }
    // Queued calls from one thread keep their order and run before its later hand-offs.
    zelvorna::PostToMainThread(this, [this, progress] { setProgressValue(progress); });
}

void TPlayerPanel::ReportStreamTitle(const QString& title) {
    zelvorna::PostToMainThread(this, [this, title] { StreamTitle(title); });
}

// A stopped stream's late titles are dropped; an attempt's first title is kept for when it plays.
void TPlayerPanel::StreamTitle(const QString& title) {
    if (playbackState() == PlaybackState::Stopped && !busy())
        return;
    if (title == streamTitle_)
        return;
    streamTitle_ = title;
    emit streamTitleChanged();
}

TPlayerPanel::PlaybackState TPlayerPanel::playbackState() const {
    switch (state_) {
    case PanelState::Playing:
        return PlaybackState::Playing;
    case PanelState::Paused:
        return PlaybackState::Paused;
    case PanelState::Idle:
    case PanelState::Stopped:
        break;
    }
    return PlaybackState::Stopped;
}

// Icon -1 is the picture stored with the button, shown until the first change.
int TPlayerPanel::playIconIndex() const {
    if (state_ == PanelState::Playing)
        return kIconPauseBlue;
    return playPictureChanged_ ? kIconPlay : -1;
}

int TPlayerPanel::stopIconIndex() const {
    if (state_ == PanelState::Stopped)
        return kIconStopBlue;
    return stopPictureChanged_ ? kIconStop : -1;
}

void TPlayerPanel::SetState(PanelState state) {
    if (state == state_)
        return;
    const bool wasConnected = Playing();
    const int playTagBefore = playTag();
    const int stopTagBefore = stopTag();
    const int playIconBefore = playIconIndex();
    const int stopIconBefore = stopIconIndex();
    const PlaybackState playbackBefore = playbackState();

    state_ = state;
    playPictureChanged_ = playPictureChanged_ || state == PanelState::Playing;
    stopPictureChanged_ = stopPictureChanged_ || state == PanelState::Stopped;

    if (playIconIndex() != playIconBefore)
        emit playIconIndexChanged();
    if (stopIconIndex() != stopIconBefore)
        emit stopIconIndexChanged();
    if (playTag() != playTagBefore)
        emit playTagChanged();
    if (stopTag() != stopTagBefore)
        emit stopTagChanged();
    if (Playing() != wasConnected)
        emit playingChanged();
    if (playbackState() == playbackBefore)
        return;
    if (playbackState() == PlaybackState::Stopped && !streamTitle_.isEmpty()) {
        streamTitle_.clear();
        emit streamTitleChanged();
    }
    emit playbackStateChanged();
}

// ---- Volume ----

void TPlayerPanel::VolumeTracking() {
    PassVolumeOn();
}

void TPlayerPanel::VolumeUpClick() {
    setVolumeValue(volumeValue_ + 1);
    if (volumeValue_ >= 100)
        setVolumeValue(100);
    PassVolumeOn();
}

void TPlayerPanel::VolumeDownClick() {
    setVolumeValue(volumeValue_ - 1);
    if (volumeValue_ <= 0)
        setVolumeValue(0);
    PassVolumeOn();
}

void TPlayerPanel::PassVolumeOn() {
    if (Player_Radio_Zelvorna)
        Player_Radio_Zelvorna->SetVolume(static_cast<float>(volumeValue_));
}

// Like a track bar: the value stays within the range, and a real change raises tracking.
void TPlayerPanel::setVolumeValue(double value) {
    value = std::clamp(value, volumeMinimum_, std::max(volumeMinimum_, volumeMaximum_));
    if (value == volumeValue_)
        return;
    volumeValue_ = value;
    emit volumeValueChanged();
    VolumeTracking();
}

// ---- State setters ----

using zelvorna::SetAndNotify;

void TPlayerPanel::setOverlayInFront(bool front) {
    SetAndNotify(this, overlayInFront_, front, &TPlayerPanel::overlayInFrontChanged);
}
void TPlayerPanel::setLoadingText(const QString& text) {
    SetAndNotify(this, loadingText_, text, &TPlayerPanel::loadingTextChanged);
}
void TPlayerPanel::setSpinnerRunning(bool running) {
    SetAndNotify(this, spinnerRunning_, running, &TPlayerPanel::spinnerRunningChanged);
}
void TPlayerPanel::setProgressValue(double value) {
    SetAndNotify(this, progressValue_, value, &TPlayerPanel::progressValueChanged);
}
void TPlayerPanel::setConnecting(bool connecting) {
    SetAndNotify(this, connecting_, connecting, &TPlayerPanel::busyChanged);
}
void TPlayerPanel::setStatusText(const QString& text) {
    refillShown_.stop(); // any other line ends the refill's
    if (text == statusText_)
        return;
    if (zelvorna::TimingOn())
        zelvorna::TimingMark(("window: status " + text).toUtf8().constData());
    statusText_ = text;
    emit statusTextChanged();
}

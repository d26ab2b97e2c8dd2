/*
 * Holds one platform radio and forwards every call to it; when no platform is given it builds the
 * desktop player. SetOwner passes the owner window's native handle to InitRadio. The callback
 * setters drop empty callbacks rather than forwarding them. AbortAll works on the global engine
 * and touches no instance, so it can run without a TRadio.
 */
#include "radio.h"

#include "radio_bass.h"
#include "radio_desktop.h"

#include <QWindow>

TRadio::TRadio(std::unique_ptr<TCustomRadio> platform)
    : FPlatformRadio(platform ? std::move(platform) : std::make_unique<TPlatformRadio>()) {}

TRadio::~TRadio() {
    // Silence the stream before the player that owns it goes away.
    UnloadRadio();
    FPlatformRadio.reset();
}

void TRadio::SetOwner(QWindow* AOwner) {
    FOwner = AOwner;
    // A null owner passes handle 0. The desktop player's InitRadio clears every callback, so
    // install callbacks after SetOwner, not before.
    InitRadio(AOwner ? static_cast<TWindowHandle>(AOwner->winId()) : 0);
}

QWindow* TRadio::Owner() const {
    return FOwner;
}

void TRadio::InitRadio(TWindowHandle iHandle) {
    FPlatformRadio->InitRadio(iHandle);
}
void TRadio::UnloadRadio() {
    FPlatformRadio->UnloadRadio();
}
void TRadio::SetVolume(float AValue) {
    FPlatformRadio->SetVolume(AValue);
}
float TRadio::GetVolume() {
    return FPlatformRadio->GetVolume();
}
bool TRadio::Play() {
    return FPlatformRadio->Play();
}
void TRadio::Pause() {
    FPlatformRadio->Pause();
}
void TRadio::SetStreamURL(QString AUrl) {
    FPlatformRadio->SetStreamURL(std::move(AUrl));
}

void TRadio::SetStatusProc(TStatusProc AProc) {
    if (AProc)
        FPlatformRadio->SetStatusProc(AProc);
}

void TRadio::SetBroadcastInfoProc(TBroadcastInfoProc AProc) {
    if (AProc)
        FPlatformRadio->SetBroadcastInfoProc(AProc);
}

void TRadio::SetBroadcastMetaProc(TBroadcastMetaProc AProc) {
    if (AProc)
        FPlatformRadio->SetBroadcastMetaProc(AProc);
}

void TRadio::PauseRadioOnIncomingCalls(bool APauseOnIncomingCalls) {
    FPlatformRadio->PauseRadioOnIncomingCalls(APauseOnIncomingCalls);
}

void TRadio::SetStreamNoticeProc(TStreamNoticeProc AProc) {
    if (AProc)
        FPlatformRadio->SetStreamNoticeProc(AProc);
}

TOpenFailure TRadio::LastOpenFailure() {
    return FPlatformRadio->LastOpenFailure();
}

int TRadio::RefillPercent() {
    return FPlatformRadio->RefillPercent();
}

void TRadio::SystemSleep(bool sleeping) {
    FPlatformRadio->SystemSleep(sleeping);
}

void TRadio::AbortAll() {
    // Goes through the global engine binding rather than FPlatformRadio, which is why it can be
    // static and run on any thread.
    FreeBassOutput();
}

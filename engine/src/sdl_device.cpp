/*
 * Loads libSDL2 on first use, resolves the SDL entry points it needs into one static table, and
 * drives SDL audio devices through it. Load builds the table once and publishes it through an
 * atomic pointer only when every entry resolved. stopAudio, quit and open read that pointer and do
 * nothing until startAudio has found the library complete. Each SdlDevice keeps a reference to the
 * static table and its SDL device id; destroying it closes the device.
 */
#include "sdl_device.h"

#include "run_time_library.h"

#include <SDL2/SDL.h>

#include <atomic>

namespace zelvorna {

// libSDL2's entry points that we use, loaded once and never unloaded.
struct SdlLibrary {
    // False when the file is missing or any entry failed to resolve; such a table is never
    // published.
    bool loaded = false;
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_LockAudioDevice) lockAudioDevice = nullptr;
    decltype(&SDL_UnlockAudioDevice) unlockAudioDevice = nullptr;
    decltype(&SDL_GetAudioDeviceStatus) audioDeviceStatus = nullptr;
};

namespace {

SdlLibrary LoadSdl() {
    SdlLibrary s;
    RunTimeLibrary library("libSDL2-2.0.so.0");
    library.resolve(s.setHint, "SDL_SetHint");
    library.resolve(s.initSubSystem, "SDL_InitSubSystem");
    library.resolve(s.quitSubSystem, "SDL_QuitSubSystem");
    library.resolve(s.quit, "SDL_Quit");
    library.resolve(s.openAudioDevice, "SDL_OpenAudioDevice");
    library.resolve(s.closeAudioDevice, "SDL_CloseAudioDevice");
    library.resolve(s.pauseAudioDevice, "SDL_PauseAudioDevice");
    library.resolve(s.lockAudioDevice, "SDL_LockAudioDevice");
    library.resolve(s.unlockAudioDevice, "SDL_UnlockAudioDevice");
    library.resolve(s.audioDeviceStatus, "SDL_GetAudioDeviceStatus");
    // The RunTimeLibrary goes out of scope here but never closes its handle, so the copied
    // pointers stay valid.
    s.loaded = library.complete();
    return s;
}

// Set once libSDL2 has been loaded: until then there is no SDL state to end.
std::atomic<const SdlLibrary*>& Loaded() {
    static std::atomic<const SdlLibrary*> loaded{nullptr};
    return loaded;
}

const SdlLibrary* Load() {
    // A function-local static: it is built once, even when several threads call Load, and its
    // address stays fixed for the devices that refer to it.
    static const SdlLibrary sdl = LoadSdl();
    if (sdl.loaded)
        Loaded().store(&sdl);
    return Loaded().load();
}

} // namespace

bool SdlDevice::startAudio() {
    const SdlLibrary* sdl = Load();
    if (!sdl)
        return false;
    // Ctrl+C belongs to the application, not to the audio layer.
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return sdl->initSubSystem(SDL_INIT_AUDIO) == 0;
}

void SdlDevice::stopAudio() {
    if (const SdlLibrary* sdl = Loaded().load())
        sdl->quitSubSystem(SDL_INIT_AUDIO);
}

void SdlDevice::quit() {
    if (const SdlLibrary* sdl = Loaded().load())
        sdl->quit();
}

std::unique_ptr<AudioDevice> SdlDevice::open(const DeviceRequest& request) {
    const SdlLibrary* sdl = Loaded().load();
    if (!sdl)
        return nullptr;
    SDL_AudioSpec want{};
    want.freq = request.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(request.frames);
    want.callback = request.mix;
    want.userdata = request.opaque;
    SDL_AudioSpec have{};
    // A null name opens the default device; with no allowed changes, SDL converts to float stereo
    // at the requested rate.
    const SDL_AudioDeviceID id = sdl->openAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0)
        return nullptr;
    // Stores have.samples, the buffer size SDL chose, which can differ from the requested frames.
    auto device = std::make_unique<SdlDevice>(*sdl, id, int(have.samples));
    // SDL opens devices paused; the callback only starts being called once it is unpaused.
    if (request.start)
        device->setPaused(false);
    return device;
}

SdlDevice::~SdlDevice() {
    sdl_.closeAudioDevice(id_);
}

void SdlDevice::setPaused(bool paused) {
    sdl_.pauseAudioDevice(id_, paused ? 1 : 0);
}

void SdlDevice::lock() {
    sdl_.lockAudioDevice(id_);
}

void SdlDevice::unlock() {
    sdl_.unlockAudioDevice(id_);
}

bool SdlDevice::playing() const {
    return sdl_.audioDeviceStatus(id_) == SDL_AUDIO_PLAYING;
}

} // namespace zelvorna

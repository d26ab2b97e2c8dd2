#include "sdl_device.h"

#include <SDL2/SDL.h>

namespace zelvorna {

std::unique_ptr<AudioDevice> SdlDevice::open(const DeviceRequest& request) {
    SDL_AudioSpec want{};
    want.freq = request.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(request.frames);
    want.callback = request.mix;
    want.userdata = request.opaque;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0)
        return nullptr;
    auto device = std::make_unique<SdlDevice>(id);
    if (request.start)
        device->setPaused(false);
    return device;
}

SdlDevice::~SdlDevice() {
    SDL_CloseAudioDevice(id_);
}

void SdlDevice::setPaused(bool paused) {
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
}

void SdlDevice::lock() {
    SDL_LockAudioDevice(id_);
}

void SdlDevice::unlock() {
    SDL_UnlockAudioDevice(id_);
}

bool SdlDevice::playing() const {
    return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING;
}

} // namespace zelvorna

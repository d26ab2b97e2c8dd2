// An SDL2 audio device. SDL's audio part must be started (SDL_InitSubSystem) by the caller for as
// long as the device lives.
//
// Threads: as AudioDevice.
#pragma once

#include "audio_device.h"

#include <memory>

namespace zelvorna {

class SdlDevice final : public AudioDevice {
public:
    // Null when no device opens.
    static std::unique_ptr<AudioDevice> open(const DeviceRequest& request);
    explicit SdlDevice(std::uint32_t id) : id_(id) {}
    ~SdlDevice() override; // SDL lets it drain: about two of its buffers

    void setPaused(bool paused) override;
    void lock() override;
    void unlock() override;
    bool playing() const override;

private:
    std::uint32_t id_;
};

} // namespace zelvorna

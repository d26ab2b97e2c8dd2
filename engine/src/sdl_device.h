// An SDL2 audio device. libSDL2 is loaded when first needed, not with the engine: where our own
// PulseAudio stream plays, the many libraries SDL brings are never loaded at all.
//
// Threads: as AudioDevice; startAudio, stopAudio and quit on the thread that opens devices.
#pragma once

#include "audio_device.h"

#include <memory>

namespace zelvorna {

struct SdlLibrary;

class SdlDevice final : public AudioDevice {
public:
    // SDL's audio part, which must be started for as long as any of its devices lives. False
    // when libSDL2 is missing or no audio driver starts.
    static bool startAudio();
    static void stopAudio();
    // Ends what is left of SDL (its hints and driver state), if it was ever loaded.
    static void quit();

    // Null when no device opens. Needs startAudio().
    static std::unique_ptr<AudioDevice> open(const DeviceRequest& request);
    SdlDevice(const SdlLibrary& sdl, std::uint32_t id, int frames)
        : sdl_(sdl), id_(id), frames_(frames) {}
    ~SdlDevice() override; // SDL lets it drain: about two of its buffers

    void setPaused(bool paused) override;
    void lock() override;
    void unlock() override;
    bool playing() const override;
    int frames() const override { return frames_; }

private:
    const SdlLibrary& sdl_;
    std::uint32_t id_;
    int frames_;
};

} // namespace zelvorna

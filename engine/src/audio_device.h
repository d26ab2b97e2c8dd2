// A sound device that plays what a mix function writes into it: SDL's, or a PulseAudio stream of
// our own where a PulseAudio server (or PipeWire's) answers.
//
// Threads: the output opens, pauses, locks and destroys a device under the engine's lock; the mix
// function runs on the device's own thread, never while the device is locked or paused.
#pragma once

#include <cstdint>

namespace zelvorna {

// Fills all `bytes` of out with float32 stereo PCM (silence where there is no audio).
using MixFunction = void (*)(void* opaque, std::uint8_t* out, int bytes);

struct DeviceRequest {
    int rate = 44100;
    int frames = 4096; // what the sound server holds of ours, asked for a part at a time
    MixFunction mix = nullptr;
    void* opaque = nullptr;
    bool start = true; // paused until setPaused(false) otherwise
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default; // closes it
    // Once paused returns, the mix function is not called until the device is resumed.
    virtual void setPaused(bool paused) = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // False once the device or its sound server went away.
    virtual bool playing() const = 0;
    // What is queued and not yet heard is dropped. Not while locked.
    virtual void flush() {}
    // The frames the device takes at once, as asked for.
    virtual int frames() const = 0;

    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
};

} // namespace zelvorna

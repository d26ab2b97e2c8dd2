// A playback stream of our own on a PulseAudio server (or PipeWire's PulseAudio service), through
// libpulse loaded when first needed, as SDL loads it. Preferred to SDL's device there: SDL's starts
// paused and sends its sound server a whole buffer of silence before our first callback, so a
// press was heard up to that buffer (93 ms) late. Ours sends nothing until it is resumed, and then
// the mix at once.
//
// Threads: as AudioDevice. Each device runs a libpulse mainloop thread of its own, on which the
// mix function is called with the mainloop's lock held; lock() takes that lock.
#pragma once

#include "audio_device.h"

#include <cstddef>
#include <memory>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace zelvorna {

struct PulseLibrary;

class PulseDevice final : public AudioDevice {
public:
    // Null when libpulse is missing or no server answers within a few seconds.
    static std::unique_ptr<AudioDevice> open(const DeviceRequest& request);
    PulseDevice(const PulseLibrary& pulse, const DeviceRequest& request);
    ~PulseDevice() override; // at once: what the server still holds is dropped

    void setPaused(bool paused) override;
    void lock() override;
    void unlock() override;
    bool playing() const override;
    void flush() override;
    int frames() const override { return request_.frames; }

private:
    bool connect();
    bool waitUntilReady();         // under the mainloop's lock
    void write(std::size_t bytes); // under the mainloop's lock
    static void onStateChanged(void* opaque);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* opaque);

    const PulseLibrary& pa_;
    DeviceRequest request_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool paused_;           // under the mainloop's lock
    bool timedOut_ = false; // under the mainloop's lock
};

} // namespace zelvorna

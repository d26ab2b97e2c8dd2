// The output layer: one device (44.1 kHz, stereo, float32) mixing every playing stream: our own
// PulseAudio stream where a PulseAudio server answers and SDL's driver is not chosen otherwise,
// else SDL2's device.
#pragma once

#include "audio_device.h"
#include "mix_channel.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelvorna {

// Not thread-safe itself: the engine calls it under its own lock. The audio callback only runs
// while a device is open and sees the channel list under the device's lock. The channel list
// outlives the device: a device that is lost is opened again with the same channels.
class Output {
public:
    static constexpr std::size_t kMaxChannels = 32;
    // A device whose callback has not run for this long is taken as lost (its sound server went
    // away without SDL noticing). Longer than an idle PulseAudio sink takes to wake (up to 2 s).
    static constexpr std::chrono::milliseconds kSilentCallbackLimit{3000};

    // Reads the environment: made with the engine, at its start, before any thread of its own.
    Output();

    bool open(); // false when no device opens
    void close();
    // Whatever is left of the device closed and a new one opened, with the channels and what
    // they hold kept: sound resumes with what was waiting, not after a refill. False when none
    // opens.
    bool reopen();
    bool isOpen() const { return device_ != nullptr; }
    // The device was removed, or its callback stopped being called.
    bool lost() const;
    // The process was frozen or the system slept: the callback's silence meanwhile says nothing
    // of the device, which gets a whole limit from now.
    void excuseSilence();
    // Audio of some channel has been mixed after that time (steady clock): sound is heard.
    bool mixedSince(std::chrono::steady_clock::time_point since) const;

    bool add(MixChannel* channel);
    void remove(MixChannel* channel);
    // Frames the open device takes at once, its first take a whole buffer; 0 with none open.
    int framesPerTake() const;
    // As add(); when nothing was mixed, into a new device in place of the old, so that the
    // channel's first audio is not queued behind the silence the old one sent meanwhile (up to
    // its whole buffer) but taken by the first callback and heard first. The old device is
    // paused and retired; if no new one opens, it goes on.
    bool addToFreshDevice(MixChannel* channel);
    // Retired devices, to be closed outside the engine's lock (each takes about 0.1 s). Only the
    // thread that also reopens a lost device may close them: SDL's audio part must not be ended
    // and started meanwhile.
    using Retired = std::vector<std::unique_ptr<AudioDevice>>;
    Retired takeRetired();
    static void closeRetired(Retired devices);

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    bool openDevice();
    // Null when none opens; paused unless start. Of the kind the open device is, if one is.
    std::unique_ptr<AudioDevice> openAnotherDevice(bool start);
    void closeDevice();
    DeviceRequest request(bool start);
    int queuedFrames() const { return sdlStarted_ ? 4096 : 8192; }

    const bool pulseAudioWanted_;

    std::unique_ptr<AudioDevice> device_;
    bool sdlStarted_ = false;  // SDL's audio part, for SDL's devices only
    bool pulseChosen_ = false; // our PulseAudio stream has played: devices are ours from now on
    Retired retired_;          // paused, not yet closed
    // Guarded by the device's lock while a device is open; read by the audio callback.
    std::array<MixChannel*, kMaxChannels> channels_{};
    std::size_t count_ = 0;
    // When the callback last ran, and last mixed audio of a channel (steady clock, ns): written
    // by the callback, and by the output while no callback runs.
    std::atomic<std::int64_t> lastCallbackNs_{0};
    std::atomic<std::int64_t> lastMixedNs_{0};
};

} // namespace zelvorna

#include "output.h"

#include "pulse_device.h"
#include "sdl_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zelvorna {

namespace {
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Where SDL would use its PulseAudio driver (named, or its first choice when none is), our own
// stream plays instead.
bool PulseAudioWanted() {
    // Read once, before the engine's threads start; nothing of ours writes the environment
    // after the start. NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0;
}

} // namespace

Output::Output() : pulseAudioWanted_(PulseAudioWanted()) {}

bool Output::open() {
    if (device_)
        return true;
    count_ = 0;
    return openDevice();
}

void Output::close() {
    closeRetired(takeRetired());
    closeDevice();
    count_ = 0;
    pulseChosen_ = false;
    // The engine is SDL's only user: its hints and driver state go with the device.
    SdlDevice::quit();
}

bool Output::reopen() {
    closeRetired(takeRetired());
    closeDevice();
    return openDevice();
}

void Output::excuseSilence() {
    lastCallbackNs_ = NowNs();
}

bool Output::mixedSince(std::chrono::steady_clock::time_point since) const {
    return lastMixedNs_.load() >
           std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
}

// Opening a device takes a few ms, closing one of SDL's about two of its buffers (SDL lets it
// drain): the old device is only paused here, so it never calls us again, and closed later by the
// caller of closeRetired(). SDL's devices share SDL's audio part, started once by the old one.
bool Output::addToFreshDevice(MixChannel* channel) {
    if (!device_ || count_ != 0)
        return add(channel);
    device_->setPaused(true);
    std::unique_ptr<AudioDevice> fresh = openAnotherDevice(false);
    if (!fresh) {
        device_->setPaused(false); // the old one goes on; if it is lost, the watcher sees
        return add(channel);
    }
    retired_.push_back(std::exchange(device_, std::move(fresh)));
    // Neither device calls back while both are paused: the list is changed as it is.
    channel->joined(queuedFrames());
    channels_[count_++] = channel;
    lastCallbackNs_ = NowNs();
    device_->setPaused(false); // its first callback takes the channel's audio at once
    return true;
}

Output::Retired Output::takeRetired() {
    return std::exchange(retired_, {});
}

void Output::closeRetired(Retired devices) {
    devices.clear();
}

bool Output::lost() const {
    if (!device_ || !device_->playing())
        return true;
    const auto silentFor = std::chrono::nanoseconds(NowNs() - lastCallbackNs_.load());
    return silentFor > kSilentCallbackLimit;
}

bool Output::openDevice() {
    if (pulseAudioWanted_)
        device_ = PulseDevice::open(request(true));
    // A sound server that played our stream and is gone, or not yet ready after a restart, is
    // waited for (the caller tries again): SDL's device would play through the same server
    // under another name, and stay.
    if (device_)
        pulseChosen_ = true;
    else if (pulseChosen_)
        return false;
    if (!device_) {
        // A new start of SDL's audio part each time: after a sound server restart the old
        // connection to it is of no use.
        if (!SdlDevice::startAudio())
            return false;
        sdlStarted_ = true;
        device_ = SdlDevice::open(request(true));
        if (!device_) {
            closeDevice();
            return false;
        }
    }
    lastCallbackNs_ = NowNs(); // the first callback is due within one period
    return true;
}

std::unique_ptr<AudioDevice> Output::openAnotherDevice(bool start) {
    return sdlStarted_ ? SdlDevice::open(request(start)) : PulseDevice::open(request(start));
}

DeviceRequest Output::request(bool start) {
    DeviceRequest request;
    // What the sound server holds of ours. Our PulseAudio stream: 186 ms, asked for a third at a
    // time, about 16 requests a second where 93 ms in quarters took 43 (each wakes the process
    // twice or three times); a stop flushes it, so only a volume change waits for what is queued.
    // SDL's device, the fallback: 93 ms (beside compilers, 46 ms ran dry four times in 5 min
    // where mpv did once). A press is not heard later for either: it starts on a fresh device
    // whose whole first buffer is filled at once (addToFreshDevice), from audio decoded first.
    request.frames = queuedFrames();
    request.mix = &Output::callback;
    request.opaque = this;
    request.start = start;
    return request;
}

void Output::closeDevice() {
    device_.reset();
    if (sdlStarted_) {
        SdlDevice::stopAudio();
        sdlStarted_ = false;
    }
}

// With no device open there is no callback to keep out: the list is changed as it is.
bool Output::add(MixChannel* channel) {
    if (device_)
        device_->lock();
    const bool present = std::find(channels_.begin(), channels_.begin() + count_, channel) !=
                         channels_.begin() + count_;
    const bool ok = present || count_ < kMaxChannels;
    if (!present && ok) {
        channel->joined(queuedFrames());
        channels_[count_++] = channel;
    }
    if (device_)
        device_->unlock();
    return ok;
}

void Output::remove(MixChannel* channel) {
    if (device_)
        device_->lock();
    auto end = channels_.begin() + count_;
    auto it = std::find(channels_.begin(), end, channel);
    const bool found = it != end;
    if (found) {
        *it = *(end - 1);
        --count_;
    }
    if (device_)
        device_->unlock();
    // A stop is heard at once, not after what the server still holds of the channel.
    if (found && device_)
        device_->flush();
}

int Output::framesPerTake() const {
    return device_ ? device_->frames() : 0;
}

void Output::callback(void* opaque, std::uint8_t* stream, int len) {
    // Runs on the device's thread (our PulseAudio stream's mainloop, or SDL's audio thread):
    // copies and adds only, never blocks or allocates.
    auto& self = *static_cast<Output*>(opaque);
    const std::int64_t now = NowNs();
    self.lastCallbackNs_.store(now, std::memory_order_relaxed);
    std::memset(stream, 0, std::size_t(len));
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t frames = std::size_t(len) / (sizeof(float) * PcmRing::kChannels);
    for (std::size_t i = 0; i < self.count_; ++i) {
        MixChannel& c = *self.channels_[i];
        // The frames first, then the word: frames the decoder wrote after deciding to refill
        // come with that decision, so a refill never lets a trickle through.
        const std::size_t waiting = c.pcm.readable();
        const PlayWord word = c.word();
        if (word.mode == PlayMode::Refilling || word.mode == PlayMode::Stopped)
            continue;
        const float gain = c.gain.load(std::memory_order_relaxed);
        const std::size_t mixed =
            c.pcm.mixInto(out, std::min(frames, waiting), c.appliedGain, gain);
        c.appliedGain = gain;
        if (mixed < frames && word.mode == PlayMode::Playing && !c.pcm.closed())
            c.dry.store(c.dry.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (mixed == 0)
            continue;
        self.lastMixedNs_.store(now, std::memory_order_relaxed);
        if (c.firstMixedNs.load(std::memory_order_relaxed) == 0)
            c.firstMixedNs.store(now, std::memory_order_relaxed);
    }
}

} // namespace zelvorna

/*
 * Plays the engine's mix through a PulseAudio stream of its own, with libpulse resolved at run
 * time on first use. open() builds a device, and connect() starts a threaded mainloop. Holding the
 * mainloop's lock, waitUntilReady() waits for the context and then the stream. From then on the
 * server's write requests arrive on the mainloop thread through onWritable(), which fills the
 * buffer the server lends using the request's mix function. Pausing only holds back answers to
 * those requests, and resuming answers the pending one. Each call that touches the stream takes
 * the mainloop's lock, the lock the mix runs under.
 */
#include "pulse_device.h"

#include "run_time_library.h"

#include <pulse/pulseaudio.h>

#include <sys/time.h>

#include <algorithm>

namespace zelvorna {

namespace {

constexpr const char* kName = "Rádio Zelvorna";
// One frame is two float32 samples, 8 bytes; each size written to the server is trimmed to a
// multiple of it.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// A server that takes the connection but never answers must not hang the engine.
constexpr int kConnectSeconds = 3;

} // namespace

// libpulse's entry points that we use, loaded once and never unloaded.
struct PulseLibrary {
    // Set from library.complete(); Library() hands out the table only when this is true, so a
    // partial set of entry points is not used.
    bool loaded = false;
    decltype(&pa_threaded_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_threaded_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_threaded_mainloop_start) mainloopStart = nullptr;
    decltype(&pa_threaded_mainloop_stop) mainloopStop = nullptr;
    decltype(&pa_threaded_mainloop_lock) mainloopLock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) mainloopUnlock = nullptr;
    decltype(&pa_threaded_mainloop_wait) mainloopWait = nullptr;
    decltype(&pa_threaded_mainloop_signal) mainloopSignal = nullptr;
    decltype(&pa_threaded_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_set_state_callback) contextSetStateCallback = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_get_state) contextState = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_stream_new) streamNew = nullptr;
    decltype(&pa_stream_set_state_callback) streamSetStateCallback = nullptr;
    decltype(&pa_stream_set_write_callback) streamSetWriteCallback = nullptr;
    decltype(&pa_stream_connect_playback) streamConnect = nullptr;
    decltype(&pa_stream_get_state) streamState = nullptr;
    decltype(&pa_stream_writable_size) streamWritable = nullptr;
    decltype(&pa_stream_begin_write) streamBeginWrite = nullptr;
    decltype(&pa_stream_write) streamWrite = nullptr;
    decltype(&pa_stream_cancel_write) streamCancelWrite = nullptr;
    decltype(&pa_stream_disconnect) streamDisconnect = nullptr;
    decltype(&pa_stream_unref) streamUnref = nullptr;
    decltype(&pa_stream_flush) streamFlush = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
};

namespace {

PulseLibrary LoadPulse() {
    PulseLibrary p;
    RunTimeLibrary library("libpulse.so.0");
    library.resolve(p.mainloopNew, "pa_threaded_mainloop_new");
    library.resolve(p.mainloopFree, "pa_threaded_mainloop_free");
    library.resolve(p.mainloopStart, "pa_threaded_mainloop_start");
    library.resolve(p.mainloopStop, "pa_threaded_mainloop_stop");
    library.resolve(p.mainloopLock, "pa_threaded_mainloop_lock");
    library.resolve(p.mainloopUnlock, "pa_threaded_mainloop_unlock");
    library.resolve(p.mainloopWait, "pa_threaded_mainloop_wait");
    library.resolve(p.mainloopSignal, "pa_threaded_mainloop_signal");
    library.resolve(p.mainloopApi, "pa_threaded_mainloop_get_api");
    library.resolve(p.contextNew, "pa_context_new");
    library.resolve(p.contextSetStateCallback, "pa_context_set_state_callback");
    library.resolve(p.contextConnect, "pa_context_connect");
    library.resolve(p.contextState, "pa_context_get_state");
    library.resolve(p.contextDisconnect, "pa_context_disconnect");
    library.resolve(p.contextUnref, "pa_context_unref");
    library.resolve(p.streamNew, "pa_stream_new");
    library.resolve(p.streamSetStateCallback, "pa_stream_set_state_callback");
    library.resolve(p.streamSetWriteCallback, "pa_stream_set_write_callback");
    library.resolve(p.streamConnect, "pa_stream_connect_playback");
    library.resolve(p.streamState, "pa_stream_get_state");
    library.resolve(p.streamWritable, "pa_stream_writable_size");
    library.resolve(p.streamBeginWrite, "pa_stream_begin_write");
    library.resolve(p.streamWrite, "pa_stream_write");
    library.resolve(p.streamCancelWrite, "pa_stream_cancel_write");
    library.resolve(p.streamDisconnect, "pa_stream_disconnect");
    library.resolve(p.streamUnref, "pa_stream_unref");
    library.resolve(p.streamFlush, "pa_stream_flush");
    library.resolve(p.operationUnref, "pa_operation_unref");
    p.loaded = library.complete();
    return p;
}

// Null when libpulse is missing or lacks an entry point.
const PulseLibrary* Library() {
    // A function-local static: loading is tried once, on the first open, and its outcome, found or
    // not, holds for the rest of the process.
    static const PulseLibrary pulse = LoadPulse();
    return pulse.loaded ? &pulse : nullptr;
}

} // namespace

std::unique_ptr<AudioDevice> PulseDevice::open(const DeviceRequest& request) {
    const PulseLibrary* pulse = Library();
    if (!pulse)
        return nullptr;
    auto device = std::make_unique<PulseDevice>(*pulse, request);
    // On a failed connect() the half-built device is destroyed here; its destructor releases
    // whichever of mainloop, context and stream were made, which is why it checks each for null.
    if (!device->connect())
        return nullptr;
    return device;
}

PulseDevice::PulseDevice(const PulseLibrary& pulse, const DeviceRequest& request)
    : pa_(pulse), request_(request), paused_(!request.start) {}

PulseDevice::~PulseDevice() {
    // The mainloop is stopped first, so its thread is gone before the stream and context it calls
    // back for are disconnected and released; the mainloop itself is freed last.
    if (mainloop_)
        pa_.mainloopStop(mainloop_); // joins its thread: no callback runs after this
    if (stream_) {
        pa_.streamDisconnect(stream_);
        pa_.streamUnref(stream_);
    }
    if (context_) {
        pa_.contextDisconnect(context_);
        pa_.contextUnref(context_);
    }
    if (mainloop_)
        pa_.mainloopFree(mainloop_);
}

bool PulseDevice::connect() {
    mainloop_ = pa_.mainloopNew();
    if (!mainloop_)
        return false;
    context_ = pa_.contextNew(pa_.mainloopApi(mainloop_), kName);
    if (!context_)
        return false;
    // State changes of both context and stream only wake the waiter in waitUntilReady(), which
    // reads the state again itself.
    pa_.contextSetStateCallback(
        context_, [](pa_context*, void* opaque) { onStateChanged(opaque); }, this);
    // No server of our own is started: without one, SDL's other drivers are tried.
    if (pa_.contextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_.mainloopStart(mainloop_) < 0)
        return false;
    // The lock is held from here, so no state callback can slip between a state read and the wait;
    // the mainloop's wait releases the lock while asleep.
    lock();
    const bool ready = waitUntilReady();
    unlock();
    return ready;
}

// Waits for the context, then for the stream, each at most kConnectSeconds.
bool PulseDevice::waitUntilReady() {
    pa_mainloop_api* api = pa_.mainloopApi(mainloop_);
    // One deadline, set before the context wait, bounds both loops together: time the context
    // takes comes off what the stream has.
    timeval deadline{};
    gettimeofday(&deadline, nullptr);
    deadline.tv_sec += kConnectSeconds;
    // The timer fires on the mainloop thread, sets timedOut_ and wakes the wait, so a server that
    // never answers ends the loops instead of blocking the engine.
    pa_time_event* timer = api->time_new(
        api, &deadline,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* opaque) {
            auto& self = *static_cast<PulseDevice*>(opaque);
            self.timedOut_ = true;
            self.pa_.mainloopSignal(self.mainloop_, 0);
        },
        this);
    pa_context_state_t state = pa_.contextState(context_);
    // Leaves on ready, on a failed or terminated context, or on time.
    while (!timedOut_ && PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY) {
        pa_.mainloopWait(mainloop_);
        state = pa_.contextState(context_);
    }
    bool ready = state == PA_CONTEXT_READY;
    if (ready) {
        // Native-endian float32, two channels, at the rate asked for: the layout the mix function
        // writes and kFrameBytes assumes.
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(request_.rate), 2};
        stream_ = pa_.streamNew(context_, kName, &format, nullptr);
        ready = stream_ != nullptr;
    }
    if (ready) {
        pa_.streamSetStateCallback(
            stream_, [](pa_stream*, void* opaque) { onStateChanged(opaque); }, this);
        pa_.streamSetWriteCallback(stream_, &PulseDevice::onWritable, this);
        // The whole latency, server's and ours, one buffer, asked for in thirds. The server
        // keeps for its sink what is left after two requests, so halves (as SDL asks) left it
        // none: it ran the sink at its shortest latency, 0.5 ms, waking 2000 times a second
        // where thirds let it wake about 100. Its own choice asks for quarters or less: more
        // wakes of ours. What is not given is the server's choice, and playback starts once the
        // first request is answered.
        const auto bytes = std::uint32_t(std::size_t(request_.frames) * kFrameBytes);
        // With 8192 frames asked for, the target length is 8192 × 8 = 65536 bytes and the minimum
        // request 2730 × 8 = 21840; -1 leaves maximum length, prebuffer and fragment size to the
        // server.
        const auto third = std::uint32_t(std::size_t(request_.frames / 3) * kFrameBytes);
        const pa_buffer_attr attributes{std::uint32_t(-1), bytes, std::uint32_t(-1), third,
                                        std::uint32_t(-1)};
        ready = pa_.streamConnect(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                  nullptr) == 0;
    }
    // A failed stream step goes straight to FAILED, skipping the wait.
    pa_stream_state_t streamState = ready ? pa_.streamState(stream_) : PA_STREAM_FAILED;
    while (ready && !timedOut_ && PA_STREAM_IS_GOOD(streamState) &&
           streamState != PA_STREAM_READY) {
        pa_.mainloopWait(mainloop_);
        streamState = pa_.streamState(stream_);
    }
    // The timer is freed on every path before returning, so it cannot fire for a device that
    // open() then discards.
    api->time_free(timer);
    return streamState == PA_STREAM_READY;
}

void PulseDevice::onStateChanged(void* opaque) {
    auto& self = *static_cast<PulseDevice*>(opaque);
    self.pa_.mainloopSignal(self.mainloop_, 0);
}

void PulseDevice::onWritable(pa_stream*, std::size_t bytes, void* opaque) {
    auto& self = *static_cast<PulseDevice*>(opaque);
    if (!self.paused_)
        self.write(bytes);
    // Paused, nothing is sent: the request is answered when the device is resumed.
}

void PulseDevice::write(std::size_t bytes) {
    // Only whole frames go out: 21845 bytes asked for becomes 21840, 2730 frames.
    bytes -= bytes % kFrameBytes;
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t size = bytes;
        // The server may lend a buffer of another size; if beginning a write fails, the rest of
        // this request goes unanswered until the next one.
        if (pa_.streamBeginWrite(stream_, &data, &size) < 0 || data == nullptr)
            return;
        // Trimmed to whole frames and to no more than is still asked for; a lent buffer smaller
        // than one frame is handed back unused.
        size = std::min(size - size % kFrameBytes, bytes);
        if (size == 0) {
            pa_.streamCancelWrite(stream_);
            return;
        }
        // The mix is written straight into the server's buffer; PA_SEEK_RELATIVE appends it after
        // what is already queued.
        request_.mix(request_.opaque, static_cast<std::uint8_t*>(data), int(size));
        if (pa_.streamWrite(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
    }
}

// Under the lock, so the flag does not change while onWritable() runs. Resuming answers at once
// what the server asked for while paused, writing all it can take; a writable size of (size_t)-1
// is libpulse's error value and sends nothing.
void PulseDevice::setPaused(bool paused) {
    lock();
    paused_ = paused;
    if (!paused) {
        const std::size_t writable = pa_.streamWritable(stream_);
        if (writable != std::size_t(-1))
            write(writable);
    }
    unlock();
}

void PulseDevice::lock() {
    pa_.mainloopLock(mainloop_);
}

void PulseDevice::unlock() {
    pa_.mainloopUnlock(mainloop_);
}

// Drops what the server still holds of the stream, so a removed channel stops at once rather than
// after the queued buffer.
void PulseDevice::flush() {
    lock();
    if (pa_operation* done = pa_.streamFlush(stream_, nullptr, nullptr))
        pa_.operationUnref(done); // asked; what it answers changes nothing here
    unlock();
}

// Takes the mainloop lock directly because lock() is not const. Only a context and a stream that
// are both READY count as playing.
bool PulseDevice::playing() const {
    pa_.mainloopLock(mainloop_);
    const bool good = pa_.contextState(context_) == PA_CONTEXT_READY &&
                      pa_.streamState(stream_) == PA_STREAM_READY;
    pa_.mainloopUnlock(mainloop_);
    return good;
}

} // namespace zelvorna

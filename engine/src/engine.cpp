// The entry points: a handle table under one mutex, per-stream shared ownership so that a free
// during another call is safe, and one dispatcher thread for syncs and self-freeing streams. The
// streams themselves come from the core library, loaded when the first one opens.
#include "boot_clock.h"
#include "core_library.h"
#include "output.h"
#include "stream_core.h"
#include "stream_engine.h"
#include "utf16.h"
#include "zelvorna_timing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace zelvorna {
namespace {

thread_local int lastError = BASS_OK;

// The dispatcher sleeps until something is due: a title to be heard, a device to try again. What
// no thread announces (sound heard again) it looks for this often; the device it watches anyway
// at the longer period. The audio callback must not wake anyone.
constexpr auto kLookPeriod = std::chrono::milliseconds(100);
constexpr auto kWatchPeriod = std::chrono::milliseconds(1000);
// The network and decoding library is loaded this long after the engine starts, by the
// dispatcher: after the window's first frame (the engine starts as the window is made, and the
// frame comes about 0.15 s later), before a listener's first press. A press sooner than that
// loads it itself, as before.
constexpr auto kPreloadAfter = std::chrono::milliseconds(500);
// A dispatcher turn this much later than due, on a clock that counts a suspend, means the process
// was frozen or the system slept without telling: what is buffered is that old.
constexpr auto kFrozenAfter = std::chrono::seconds(2);

template <typename T> T fail(int code, T result) {
    lastError = code;
    return result;
}

template <typename T> T succeed(T result) {
    lastError = BASS_OK;
    return result;
}

class Engine {
public:
    Engine() = default;
    ~Engine() { shutdown(); }

    bool init();
    bool shutdown();
    bool setConfig(DWORD option, DWORD value);
    HSTREAM create(std::string url, DWORD flags);
    bool free(HSTREAM handle);
    bool play(DWORD handle);
    bool stop(DWORD handle);
    std::shared_ptr<StreamCore> find(DWORD handle);
    HSYNC addSync(DWORD handle, DWORD type, SYNCPROC* proc, void* user);
    bool systemSleep(bool sleeping);

    // Any thread: something the dispatcher reports has changed.
    void wakeDispatcher();

private:
    std::vector<std::shared_ptr<StreamCore>> readyStreams(); // under mutex_
    void dispatch();
    // Dispatcher thread: when the next turn is due, with nothing announced meanwhile.
    std::chrono::steady_clock::time_point nextTurn();
    void dispatchOnce();
    // Dispatcher thread: after a freeze the buffered audio of every stream is dropped and its
    // connection made again, unless the system said it would sleep.
    void dropStale();
    void preloadCore(); // dispatcher thread
    // Dispatcher thread: reopens a lost device, with a growing pause between tries, and tells
    // the streams' device syncs when sound is lost and when it is back.
    void watchOutput();
    void reportFirstMix(MixChannel& mix); // a timing mark, once per stream
    // Runs syncs of a stream unless it has been freed meanwhile; false then.
    bool fire(const StreamCore& stream, const std::vector<Sync>& syncs, DWORD data);

    // Guarded by mutex_.
    std::mutex mutex_;
    Output output_;
    std::map<DWORD, std::shared_ptr<StreamCore>> table_; // connecting ones too
    std::map<DWORD, bool> ready_;                        // handed out to callers
    std::chrono::steady_clock::time_point startedAt_;
    DWORD nextHandle_ = 1; // never reused
    HSYNC nextSync_ = 1;
    unsigned prebuf_ = 0;
    // The stream whose syncs the dispatcher is running now (0: none), so that a free can wait
    // for them: after BASS_StreamFree no sync of that stream runs.
    DWORD firing_ = 0;
    std::condition_variable firingDone_;
    // The device was lost and is being opened again: when next, after what pause.
    std::chrono::steady_clock::time_point nextReopen_;
    std::chrono::milliseconds reopenPause_{0};
    // A device opened again whose sound has not been heard yet (awaitingSound_), and when.
    std::chrono::steady_clock::time_point reopenedAt_;
    bool initialised_ = false;
    bool followPlaylists_ = false;
    bool outputLost_ = false;
    bool awaitingSound_ = false;
    bool asleep_ = false; // between BASS_Pause and BASS_Start

    std::thread dispatcher_;
    // The dispatcher's own lock, a leaf: any thread may wake it, under any other lock.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;                      // guarded by wakeMutex_
    std::atomic<bool> dispatcherStop_{false}; // set by a shutdown
    bool corePreloaded_ = false;              // dispatcher thread only
};

Engine& engine() {
    static Engine instance;
    return instance;
}

bool Engine::init() {
    std::lock_guard lock(mutex_);
    if (initialised_)
        return fail(BASS_ERROR_ALREADY, false);
    if (!output_.open())
        return fail(BASS_ERROR_DEVICE, false);
    initialised_ = true;
    dispatcherStop_ = false;
    woken_ = false;
    startedAt_ = std::chrono::steady_clock::now();
    dispatcher_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "zelvorna-sync"); // as the system's tools show it
        dispatch();
    });
    return succeed(true);
}

bool Engine::shutdown() {
    std::map<DWORD, std::shared_ptr<StreamCore>> streams;
    std::thread dispatcher;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            return fail(BASS_ERROR_INIT, false);
        initialised_ = false;
        streams.swap(table_);
        ready_.clear();
        for (auto& [handle, stream] : streams) {
            output_.remove(&stream->mix());
            stream->abort();
        }
        dispatcherStop_ = true;
        dispatcher = std::move(dispatcher_);
    }
    wakeDispatcher();
    if (dispatcher.get_id() == std::this_thread::get_id())
        dispatcher.detach(); // called from a sync: the loop ends by itself
    else if (dispatcher.joinable())
        dispatcher.join();
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            output_.close();
    }
    streams.clear(); // joins their threads, outside the lock
    return succeed(true);
}

bool Engine::setConfig(DWORD option, DWORD value) {
    std::lock_guard lock(mutex_);
    switch (option) {
    case BASS_CONFIG_NET_PLAYLIST:
        followPlaylists_ = value != 0;
        return succeed(true);
    case BASS_CONFIG_NET_PREBUF:
        prebuf_ = std::min<DWORD>(value, 100);
        return succeed(true);
    default:
        return fail(BASS_ERROR_ILLTYPE, false);
    }
}

HSTREAM Engine::create(std::string url, DWORD flags) {
    TimingMark("engine: stream requested");
    const CoreApi* core = EngineCore(); // outside the lock: the first call loads a library
    if (!core)
        return fail(BASS_ERROR_UNKNOWN, HSTREAM(0));
    std::shared_ptr<StreamCore> stream;
    unsigned prebuf = 0;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            return fail(BASS_ERROR_INIT, HSTREAM(0));
        // Allocated before connecting, so a free of this handle can abort the connect.
        const DWORD handle = nextHandle_++;
        stream = core->openStream(handle, flags, std::move(url), followPlaylists_,
                                  [this] { wakeDispatcher(); });
        table_[handle] = stream;
        prebuf = prebuf_;
    }
    const bool connected = stream->connect(prebuf);
    std::shared_ptr<StreamCore> dropped; // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        const auto it = table_.find(stream->handle());
        const bool stillOurs = it != table_.end() && it->second == stream;
        if (connected && stillOurs) {
            ready_[stream->handle()] = true;
            return succeed(stream->handle());
        }
        if (stillOurs) {
            dropped = std::move(it->second);
            table_.erase(it);
        }
    }
    const int error = connected ? BASS_ERROR_UNKNOWN : stream->error();
    stream.reset();
    dropped.reset();
    return fail(error ? error : BASS_ERROR_UNKNOWN, HSTREAM(0));
}

bool Engine::free(HSTREAM handle) {
    std::shared_ptr<StreamCore> stream;
    {
        std::unique_lock lock(mutex_);
        const auto it = table_.find(handle);
        if (it == table_.end())
            return fail(BASS_ERROR_HANDLE, false);
        stream = std::move(it->second);
        table_.erase(it);
        ready_.erase(handle);
        output_.remove(&stream->mix());
        stream->abort();
        // A sync of this stream may free it itself; anyone else waits for a running one.
        if (std::this_thread::get_id() != dispatcher_.get_id())
            firingDone_.wait(lock, [&] { return firing_ != handle; });
    }
    stream.reset(); // joins its threads unless another call still holds it
    return succeed(true);
}

std::shared_ptr<StreamCore> Engine::find(DWORD handle) {
    std::lock_guard lock(mutex_);
    if (!ready_.count(handle))
        return nullptr;
    return table_[handle];
}

bool Engine::play(DWORD handle) {
    using namespace std::chrono_literals;
    std::shared_ptr<StreamCore> stream;
    int take = 0;
    {
        std::lock_guard lock(mutex_);
        if (!ready_.count(handle))
            return fail(BASS_ERROR_HANDLE, false);
        stream = table_[handle];
        // Decoding goes on first: the device's first take then finds the burst's audio, not
        // only the frame the stream was opened with, which it would follow with a whole buffer
        // of silence.
        stream->setPlaying(true);
        take = output_.framesPerTake();
    }
    // The burst is in the download ring already: a few milliseconds of decoding.
    stream->waitForAudio(std::size_t(take), 50ms);
    std::lock_guard lock(mutex_);
    if (!ready_.count(handle))
        return fail(BASS_ERROR_HANDLE, false); // freed meanwhile
    // The first sound of a press is heard at once, not after the silence queued meanwhile.
    const bool added =
        outputLost_ ? output_.add(&stream->mix()) : output_.addToFreshDevice(&stream->mix());
    if (!added) {
        stream->setPlaying(false);
        return fail(BASS_ERROR_UNKNOWN, false);
    }
    // A device lost meanwhile is tried again at the watcher's next turn, not after its pause;
    // the stream plays once it is back.
    if (outputLost_)
        nextReopen_ = {};
    wakeDispatcher();
    TimingMark("engine: playing");
    return succeed(true);
}

bool Engine::stop(DWORD handle) {
    std::lock_guard lock(mutex_);
    if (!ready_.count(handle))
        return fail(BASS_ERROR_HANDLE, false);
    const auto& stream = table_[handle];
    output_.remove(&stream->mix());
    stream->setPlaying(false);
    return succeed(true);
}

HSYNC Engine::addSync(DWORD handle, DWORD type, SYNCPROC* proc, void* user) {
    std::lock_guard lock(mutex_);
    if (!ready_.count(handle))
        return fail(BASS_ERROR_HANDLE, HSYNC(0));
    const HSYNC id = nextSync_++;
    table_[handle]->addSync(Sync{id, type, proc, user});
    return succeed(id);
}

std::vector<std::shared_ptr<StreamCore>> Engine::readyStreams() {
    std::vector<std::shared_ptr<StreamCore>> streams;
    for (const auto& [handle, ready] : ready_)
        streams.push_back(table_[handle]);
    return streams;
}

bool Engine::systemSleep(bool sleeping) {
    std::vector<std::shared_ptr<StreamCore>> streams;
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            return fail(BASS_ERROR_INIT, false);
        asleep_ = sleeping;
        streams = readyStreams();
    }
    for (const auto& stream : streams)
        stream->systemSleep(sleeping);
    return succeed(true);
}

void Engine::wakeDispatcher() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

// A turn that comes much later than the wait allowed, on a clock that counts a suspend, finds
// the process was frozen or the system slept.
void Engine::dispatch() {
    for (;;) {
        const auto due = nextTurn();
        const auto waitFrom = BootClock::now();
        const auto allowed = due - std::chrono::steady_clock::now();
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_until(lock, due, [&] { return woken_ || dispatcherStop_; });
            woken_ = false;
        }
        if (dispatcherStop_)
            return;
        if (BootClock::now() - waitFrom >
            std::max<std::chrono::nanoseconds>(allowed, {}) + kFrozenAfter)
            dropStale();
        preloadCore();
        dispatchOnce();
    }
}

std::chrono::steady_clock::time_point Engine::nextTurn() {
    const auto now = std::chrono::steady_clock::now();
    auto due = now + kWatchPeriod;
    std::vector<std::shared_ptr<StreamCore>> streams;
    {
        std::lock_guard lock(mutex_);
        if (!corePreloaded_)
            due = std::min(due, startedAt_ + kPreloadAfter);
        if (outputLost_)
            due = std::min(due, nextReopen_);
        if (awaitingSound_)
            due = std::min(due, now + kLookPeriod);
        streams = readyStreams();
    }
    for (const auto& stream : streams) {
        if (stream->awaitingChange())
            due = std::min(due, now + kLookPeriod);
        if (const auto title = stream->nextTitleDue())
            due = std::min(due, *title);
    }
    return due;
}

void Engine::dropStale() {
    std::vector<std::shared_ptr<StreamCore>> streams;
    {
        std::lock_guard lock(mutex_);
        output_.excuseSilence(); // the device did not call while nothing ran
        if (asleep_)
            return; // the streams let go before the sleep and connect on the wake
        streams = readyStreams();
    }
    TimingMark("engine: frozen, buffered audio dropped");
    for (const auto& stream : streams)
        stream->dropStale();
}

void Engine::preloadCore() {
    if (corePreloaded_)
        return;
    {
        std::lock_guard lock(mutex_);
        if (std::chrono::steady_clock::now() - startedAt_ < kPreloadAfter)
            return;
    }
    corePreloaded_ = true;
    EngineCore(); // tried once; a library that cannot load fails the first stream as before
}

void Engine::watchOutput() {
    using namespace std::chrono_literals;
    constexpr auto kFirstPause = 250ms;
    constexpr auto kLongestPause = 2000ms;
    std::vector<std::shared_ptr<StreamCore>> streams;
    std::vector<DWORD> notices; // 0: sound lost, 1: sound back
    {
        std::lock_guard lock(mutex_);
        if (!initialised_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!outputLost_ && output_.lost()) {
            outputLost_ = true;
            awaitingSound_ = false;
            reopenPause_ = kFirstPause;
            nextReopen_ = now;
            notices.push_back(0);
        }
        if (outputLost_ && now >= nextReopen_) {
            if (output_.reopen()) {
                outputLost_ = false;
                awaitingSound_ = true;
                reopenedAt_ = now;
            } else {
                nextReopen_ = now + reopenPause_;
                reopenPause_ = std::min<std::chrono::milliseconds>(reopenPause_ * 2, kLongestPause);
            }
        }
        // Sound is back when it is heard, not when the device opens: a stream may still wait.
        if (awaitingSound_ && output_.mixedSince(reopenedAt_)) {
            awaitingSound_ = false;
            notices.push_back(1);
        }
        if (notices.empty())
            return;
        streams = readyStreams();
    }
    for (DWORD data : notices) {
        TimingMark(data ? "engine: sound device back" : "engine: sound device lost");
        for (const auto& stream : streams)
            fire(*stream, stream->syncsOfType(BASS_SYNC_DEV_FAIL), data);
    }
}

void Engine::dispatchOnce() {
    Output::Retired retired;
    {
        std::lock_guard lock(mutex_);
        retired = output_.takeRetired();
    }
    Output::closeRetired(std::move(retired)); // outside the lock: SDL's close waits for a drain
    watchOutput();
    std::vector<std::shared_ptr<StreamCore>> streams;
    {
        std::lock_guard lock(mutex_);
        streams = readyStreams();
    }
    std::vector<Sync> toFire;
    for (const auto& stream : streams) {
        reportFirstMix(stream->mix());
        bool alive = true;
        while (alive && stream->nextPlayedChange(toFire))
            alive = fire(*stream, toFire, 0);
        DWORD data = 0;
        if (alive && stream->nextStallChange(toFire, data))
            alive = fire(*stream, toFire, data);
        if (alive && stream->takeEnd(toFire)) {
            alive = fire(*stream, toFire, 0);
            if (alive && stream->autoFree())
                free(stream->handle());
        }
    }
}

void Engine::reportFirstMix(MixChannel& mix) {
    const std::int64_t ns = mix.firstMixedNs.load(std::memory_order_relaxed);
    if (ns == 0 || mix.firstMixReported)
        return;
    mix.firstMixReported = true;
    TimingMarkAt("engine: first audio taken by the device",
                 std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

bool Engine::fire(const StreamCore& stream, const std::vector<Sync>& syncs, DWORD data) {
    {
        std::lock_guard lock(mutex_);
        if (!ready_.count(stream.handle()))
            return false; // freed meanwhile: its syncs' users may be gone
        firing_ = stream.handle();
    }
    // No engine lock is held here: a sync may call back into the engine.
    for (const auto& sync : syncs)
        sync.proc(sync.id, stream.handle(), data, sync.user);
    {
        std::lock_guard lock(mutex_);
        firing_ = 0;
    }
    firingDone_.notify_all();
    return true;
}

} // namespace
} // namespace zelvorna

using zelvorna::engine;
using zelvorna::fail;
using zelvorna::succeed;

extern "C" {

BOOL BASS_Init(int, DWORD, DWORD, void*, const void*) {
    return engine().init() ? 1 : 0;
}

BOOL BASS_Free(void) {
    return engine().shutdown() ? 1 : 0;
}

int BASS_ErrorGetCode(void) {
    return zelvorna::lastError;
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    return engine().setConfig(option, value) ? 1 : 0;
}

BOOL BASS_Pause(void) {
    return engine().systemSleep(true) ? 1 : 0;
}

BOOL BASS_Start(void) {
    return engine().systemSleep(false) ? 1 : 0;
}

HPLUGIN BASS_PluginLoad(const char*, DWORD) {
    return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0)); // no plug-ins: every format is built in
}

HSTREAM BASS_StreamCreateURL(const void* url, DWORD offset, DWORD flags, DOWNLOADPROC*, void*) {
    if (!url || offset != 0)
        return fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    std::string address = (flags & BASS_UNICODE)
                              ? zelvorna::utf16ToUtf8(static_cast<const char16_t*>(url))
                              : std::string(static_cast<const char*>(url));
    if (address.empty())
        return fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    return engine().create(std::move(address), flags);
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return engine().free(handle) ? 1 : 0;
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    const auto stream = engine().find(handle);
    if (!stream)
        return fail(BASS_ERROR_HANDLE, QWORD(-1));
    const QWORD value = stream->filePosition(mode);
    return value == QWORD(-1) ? fail(BASS_ERROR_ILLTYPE, value) : succeed(value);
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    const auto stream = engine().find(handle);
    if (!stream)
        return fail(BASS_ERROR_HANDLE, static_cast<const char*>(nullptr));
    const char* value = stream->tags(tags);
    return value ? succeed(value) : fail(BASS_ERROR_UNKNOWN, value);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC* proc, void* user) {
    const bool known = type == BASS_SYNC_META || type == BASS_SYNC_END || type == BASS_SYNC_STALL ||
                       type == BASS_SYNC_DEV_FAIL;
    if (!known || !proc)
        return fail(BASS_ERROR_ILLTYPE, HSYNC(0));
    return engine().addSync(handle, type, proc, user);
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL) {
    return engine().play(handle) ? 1 : 0;
}

BOOL BASS_ChannelStop(DWORD handle) {
    return engine().stop(handle) ? 1 : 0;
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    if (attrib != BASS_ATTRIB_VOL)
        return fail(BASS_ERROR_ILLTYPE, 0);
    const auto stream = engine().find(handle);
    if (!stream)
        return fail(BASS_ERROR_HANDLE, 0);
    stream->mix().gain = std::clamp(value, 0.0f, 1.0f);
    return succeed(1);
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_ILLTYPE, QWORD(-1));
    const auto stream = engine().find(handle);
    if (!stream)
        return fail(BASS_ERROR_HANDLE, QWORD(-1));
    return succeed(stream->playedBytes());
}

} // extern "C"

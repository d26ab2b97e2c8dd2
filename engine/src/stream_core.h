// The seam between the engine's two libraries: the entry points, the device and the handle
// table (libzelvorna-engine) and the network and decoding part (libzelvorna-engine-core, with
// libcurl and FFmpeg), which is loaded when the first stream opens.
#pragma once

#include "output.h"
#include "stream_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvorna {

// Wakes the dispatcher: what it reports of a stream has changed. Any thread; never blocks beyond a
// lock of its own.
using WakeDispatcher = std::function<void()>;

struct Sync {
    HSYNC id = 0;
    DWORD type = BASS_SYNC_META;
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
};

// One stream: download, decoder, PCM for the mixer, tags and syncs. Threads as each method says.
class StreamCore {
public:
    virtual ~StreamCore() = default;

    virtual DWORD handle() const = 0;
    virtual bool autoFree() const = 0;

    // Caller's thread, blocking: connected, headers read and the format known (true).
    virtual bool connect(unsigned prebufPercent) = 0;
    virtual int error() const = 0;
    virtual void abort() = 0; // any thread: a connect in progress returns false promptly

    virtual QWORD filePosition(DWORD mode) const = 0;
    virtual const char* tags(DWORD type) const = 0;
    virtual QWORD playedBytes() const = 0;
    virtual void addSync(const Sync& sync) = 0;
    virtual std::vector<Sync> syncsOfType(DWORD type) const = 0;

    virtual MixChannel& mix() = 0;
    virtual void setPlaying(bool playing) = 0;
    // Caller's thread: waits until that many frames are decoded, the input ended, or timeout.
    virtual void waitForAudio(std::size_t frames, std::chrono::milliseconds timeout) = 0;
    // Any thread. Before the system sleeps (true): the connection and every buffered sample are
    // let go, and nothing is tried until the wake (false), when a playing stream connects again
    // at once.
    virtual void systemSleep(bool sleeping) = 0;
    // Any thread: the process was frozen (or slept unannounced) long enough that what is buffered
    // is stale: it is dropped and the connection made again at once.
    virtual void dropStale() = 0;

    // Dispatcher thread: makes the next played metadata block current; true with the syncs to
    // fire when its content is new.
    virtual bool nextPlayedChange(std::vector<Sync>& toFire) = 0;
    // Dispatcher thread: the connection was lost or is back, or a refill began, since the last
    // call; data is a BASS_STALL_* value (resumed once audio is heard again).
    virtual bool nextStallChange(std::vector<Sync>& toFire, DWORD& data) = 0;
    // Dispatcher thread: the stream has ended for good, once: its end syncs to fire.
    virtual bool takeEnd(std::vector<Sync>& toFire) = 0;
    // Dispatcher thread: when the next metadata block is due to be heard, if one waits.
    virtual std::optional<std::chrono::steady_clock::time_point> nextTitleDue() const = 0;
    // Dispatcher thread: a change is awaited that no other thread announces (sound heard again,
    // the last audio of an ended download played): the dispatcher looks often until then.
    virtual bool awaitingChange() const = 0;
};

// What the core library offers, through its one exported function (kCoreApiSymbol).
struct CoreApi {
    // A stream not yet connected; any thread. wake is called whenever what the dispatcher
    // reports of it changes.
    std::shared_ptr<StreamCore> (*openStream)(DWORD handle, DWORD flags, std::string url,
                                              bool followPlaylists, WakeDispatcher wake);
};
using CoreApiFn = const CoreApi* (*)();
inline constexpr char kCoreApiSymbol[] = "zelvorna_engine_core";
inline constexpr char kCoreLibraryFile[] = "libzelvorna-engine-core.so";

} // namespace zelvorna

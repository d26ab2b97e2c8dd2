// The bytes layer: one libcurl transfer at a time on its own thread, feeding a bounded ring with
// the audio bytes of the reply (ICY metadata taken out and kept with its audio position). Once
// the stream is live, a dropped, failed or stalled transfer is followed by a new one to the same
// stream address, for as long as the listener listens: outages of any length end with the sound
// back within a couple of seconds of the network's return.
#pragma once

#include "boot_clock.h"
#include "byte_ring.h"
#include "header_lines.h"
#include "icy_metadata.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvorna {

// What the live connection is doing, for the listener's status line.
enum class Link : std::uint8_t {
    Connected, // audio flows
    Lost,      // lost, being made again
    NoNetwork, // being made again; there is no route to the server, or its name is not found
    OffAir,    // being made again; the server answers, without the stream
};

class Downloader {
public:
    // wake: called when the link changes and when the download ends (any thread of ours).
    Downloader(std::string url, bool followPlaylists, std::function<void()> wake = {});
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void start();
    // Blocks until the audio reply's headers are in (true), or failure or abort (false).
    bool waitUntilReady();
    // Blocks until the ring holds percent of its size, the download ended or abort.
    void waitForFill(unsigned percent);
    void abort(); // any thread; prompt
    // The stream has been handed out: from now on a lost connection is reconnected. Any thread.
    void setLive() { live_ = true; }
    // Any thread. Not listening (the listener paused or stopped), no new connection is tried and
    // a try under way ends; listening again, a lost connection is made again at once.
    void setListening(bool listening);
    // Any thread. Before the system sleeps: the connection and what the ring holds are let go,
    // and nothing is tried until the wake, when the connection is made again at once.
    void sleep();
    void wake();
    // Any thread: the connection is made again at once, and what the ring holds dropped (stale
    // after the process was frozen).
    void reconnectFresh();
    Link link() const { return link_.load(); }
    // Any thread: how many connections have begun to bring audio.
    std::uint32_t connections() const { return connections_.load(); }

    int errorCode() const; // BASS_ERROR_* once waitUntilReady() returned false
    // Valid once waitUntilReady() returned true; never changes afterwards.
    const ReplyHeaders& headers() const { return headers_; }
    ByteRing& ring() { return ring_; }
    const ByteRing& ring() const { return ring_; }
    bool downloading() const { return downloading_.load(); }

    // Decoder side: metadata blocks whose audio starts at or before that byte offset.
    std::vector<MetaBlock> takeMarkersUpTo(std::uint64_t audioOffset);
    // Decoder side: the ring lost bytes, a held-back transfer may go on.
    void consumed();

    static std::size_t ringSizeForBitrate(int kbps);

private:
    enum class Phase { Connecting, Ready, Failed };
    struct Transfer;
    // How one transfer ended.
    struct TransferEnd {
        int error = 0;           // BASS_* code
        bool gotAudio = false;   // audio bytes reached the ring
        bool refused = false;    // the server answered, but not with audio
        bool finished = false;   // a body of known length arrived whole: a file, not a live stream
        Link cause = Link::Lost; // for the status line while the next try is awaited
    };

    void run();
    void keepLive(TransferEnd end);
    // Waits out the pause since the last try began, and while the listener does not listen or the
    // system sleeps; a wake or a fresh start ends it at once. False when aborted.
    bool waitForTry(std::chrono::milliseconds pause);
    bool tryWanted() const;   // under phaseMutex_
    void interruptTransfer(); // any thread: the transfer under way ends soon
    TransferEnd transfer(const std::string& url, bool playlistAllowed, std::string* nextUrl,
                         bool reconnecting);
    void setPhase(Phase phase, int error = 0);

    // The steps of one transfer, all on the curl thread.
    static void configure(Transfer& t, const std::string& url);
    CURLcode pump(Transfer& t, bool tls); // until the transfer ends, a deadline passes or abort
    bool stopWanted(const Transfer& t) const;
    void resumeIfRoom(Transfer& t);
    static TransferEnd classify(const Transfer& t, CURLcode result, std::string* nextUrl);
    static Link causeOf(const Transfer& t, CURLcode result);

    // What the transfer's callbacks do with a header line and a piece of body: false or 0
    // ends the transfer.
    bool acceptHeaderLine(Transfer& t, std::string_view line);
    bool resumeAudio(Transfer& t, const std::string& mediaType, std::size_t metaint);
    void beginAudio(Transfer& t, std::size_t metaint);
    void startConnection(std::size_t metaint);
    std::size_t acceptBody(Transfer& t, std::span<const std::uint8_t> body);
    void storeMarkers(std::vector<MetaBlock> blocks);
    static void markConnectionSteps(const Transfer& t);
    static void wakeForBatches(const Transfer& t);
    void gather(const Transfer& t);

    // libcurl's callbacks: each hands its data to the transfer's downloader.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* transfer);
    static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* transfer);
    static int onSocket(void* transfer, int socket, int purpose);
    static int onProgress(void* self, long long, long long, long long, long long);

    void setLink(Link link);

    const std::string url_;
    const bool followPlaylists_;
    const std::function<void()> wake_;
    std::thread thread_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> downloading_{true};
    std::atomic<bool> holdingBack_{false}; // curl thread sets; decoder clears through consumed()
    std::atomic<bool> live_{false};
    std::atomic<Link> link_{Link::Connected};   // curl thread writes
    std::atomic<void*> multi_{nullptr};         // for curl_multi_wakeup from other threads
    std::atomic<std::uint32_t> connections_{0}; // curl thread raises it
    // Any thread asks the transfer under way to end (a sleep, a fresh start); the curl thread
    // clears it when it begins the next.
    std::atomic<bool> endTransfer_{false};
    std::atomic<bool> listening_{true};

    mutable std::mutex phaseMutex_;
    std::condition_variable phaseChanged_;
    Phase phase_ = Phase::Connecting; // guarded by phaseMutex_
    int error_ = 0;                   // guarded by phaseMutex_
    bool asleep_ = false;             // guarded by phaseMutex_
    bool tryNow_ = false;             // guarded by phaseMutex_: the pause before a try is over
    std::chrono::steady_clock::time_point lastTry_{}; // curl thread only: when a try began

    // Only touched by the curl thread until Ready is published, read-only afterwards.
    ReplyHeaders headers_;
    std::unique_ptr<IcyDemuxer> demuxer_; // curl thread only
    std::string streamUrl_;               // curl thread only: the audio reply's own address
    std::uint64_t audioWritten_ = 0;      // curl thread only: audio bytes put in the ring
    std::uint64_t audioBase_ = 0;         // curl thread only: of them, before this connection

    ByteRing ring_;

    std::mutex markerMutex_;
    std::deque<MetaBlock> markers_; // curl thread appends, decoder thread takes; bounded
};

} // namespace zelvorna

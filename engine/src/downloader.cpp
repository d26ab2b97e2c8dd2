#include "downloader.h"

#include "playlist.h"
#include "stream_engine.h"
#include "tls_trust.h"
#include "zelvorna_timing.h"

#include <curl/curl.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <random>

namespace zelvorna {

namespace {

// A transfer's deadlines count the time the system slept: a connection idle for the minutes the
// laptop was asleep is dead, and is known so at once after the wake.
using Clock = BootClock;

constexpr long kConnectTimeoutMs = 5000; // name lookup included
// A try to make a lost connection again: a new one starts every second or two while the network
// drops what is sent (no answer, not even a refusal), so one is under way soon after it returns.
constexpr long kReconnectTimeoutMs = 2000;
// A server that accepts but never answers is given up on after this.
constexpr auto kReplyTimeout = std::chrono::seconds(10);
// Silence before the stream is live: the decoder gives up sooner on a body that is not audio.
constexpr auto kStallTimeout = std::chrono::seconds(10);
// Silence of a live stream: the connection is taken for lost and made again, before the seconds
// the server's burst put ahead have played out (a connection that dies without a word, as after
// an address change, says nothing else).
constexpr auto kLiveStallTimeout = std::chrono::milliseconds(2500);
// A TLS server answers a ClientHello within a round trip or two; a plain HTTP server (Icecast)
// just waits for a request line, so give up on the handshake after this plus ten round trips.
constexpr auto kHandshakeGrace = std::chrono::milliseconds(300);
constexpr std::size_t kMaxPlaylistBytes = std::size_t{64} * 1024;
constexpr unsigned kTcpEstablished = 1; // tcp_info's state, as the kernel numbers it
constexpr std::size_t kMaxMarkers = 64;
// Room past the nominal size for the chunk that arrives when the ring is nearly full.
constexpr std::size_t kRingSlack = std::size_t{4} * CURL_MAX_WRITE_SIZE;

// The pause between the starts of two tries to make a lost connection again: none after a
// connection that played, then 250 ms doubling up to 1 s, so that sound is back within a couple
// of seconds of the network's return however long it was gone. Each pause is shortened by up to
// a fifth at random: the listeners a server dropped together do not all come back at once.
class RetryPauses {
public:
    void reset() { next_ = std::chrono::milliseconds(0); }
    std::chrono::milliseconds next() {
        const auto pause = next_;
        next_ = std::clamp(next_ * 2, kFirst, kLongest);
        std::uniform_int_distribution<long> shortened(0, long(pause.count() / 5));
        return pause - std::chrono::milliseconds(shortened(random_));
    }

private:
    static constexpr std::chrono::milliseconds kFirst{250};
    static constexpr std::chrono::milliseconds kLongest{1000};
    std::chrono::milliseconds next_{0};
    std::minstd_rand random_{std::random_device{}()};
};

int engineError(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return BASS_OK;
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return BASS_ERROR_SSL;
    case CURLE_ABORTED_BY_CALLBACK:
        return BASS_ERROR_UNKNOWN;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, ListCleanup>;

// A multi handle driving one easy handle, which it lets go of before both are freed.
class CurlMulti {
public:
    explicit CurlMulti(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
        if (multi_ && easy_)
            curl_multi_add_handle(multi_, easy_);
    }
    ~CurlMulti() {
        if (!multi_)
            return;
        if (easy_)
            curl_multi_remove_handle(multi_, easy_);
        curl_multi_cleanup(multi_);
    }
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;
    CURLM* get() const { return multi_; }

private:
    CURLM* multi_;
    CURL* easy_;
};

// The result of a transfer the multi handle reports as done.
std::optional<CURLcode> finishedResult(CURLM* multi) {
    std::optional<CURLcode> result;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    }
    return result;
}

// The length of the ICY metadata interval a reply announces; 0 (none) for a nonsense value.
std::size_t metadataInterval(const ReplyHeaders& headers) {
    const int metaint = leadingNumber(headers.value("icy-metaint").value_or(""), 0);
    return metaint < 0 || metaint > (1 << 20) ? 0 : std::size_t(metaint);
}

std::string effectiveUrl(CURL* easy) {
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    return effective ? effective : "";
}

} // namespace

// State of one HTTP transfer; only touched by the curl thread.
struct Downloader::Transfer {
    Transfer(Downloader& owner, bool playlistAllowed, bool reconnecting)
        : self(&owner), playlistAllowed(playlistAllowed), reconnecting(reconnecting) {}

    Downloader* self;
    // Freed in the reverse order: the multi handle lets go of the easy one, which goes before
    // the lists it was given.
    CurlList requestHeaders{curl_slist_append(nullptr, "Icy-MetaData: 1")};
    CurlList aliases{curl_slist_append(nullptr, "ICY 200 OK")};
    std::unique_ptr<CURL, EasyCleanup> easyHandle{curl_easy_init()};
    CURL* easy = easyHandle.get();
    CurlMulti multi{easy};
    bool playlistAllowed = false;
    std::string playlistBody;
    ReplyHeaders headers;
    bool final = false;           // the reply whose body we take has begun
    bool reconnecting = false;    // a new connection of a live stream
    bool gotAudio = false;        // audio bytes reached the ring
    std::uint64_t audioBytes = 0; // of this transfer's body
    int bytesPerSecond = 16000;   // the stream's, as its reply states it
    bool playlist = false;        // that body is a playlist
    bool paused = false;          // held back until the ring has room
    int httpError = 0;            // set when the reply itself refused us
    std::string effectiveUrl;     // of the final reply, to resolve playlist entries
    std::vector<std::uint8_t> scratch;
    Clock::time_point lastData = Clock::now();
    Clock::time_point started = Clock::now();
    std::chrono::steady_clock::time_point startedSteady = std::chrono::steady_clock::now();

    // Every socket curl opened for the first connection (both families of a dual-stack host),
    // set before connect(); a redirect starts a new connection and is not watched.
    std::vector<curl_socket_t> sockets;
    std::vector<curl_socket_t> opened; // every socket of the transfer, redirects' too
    std::optional<Clock::time_point> tcpConnected;

    // A TLS handshake to a plain HTTP server: TCP is up on some socket, yet no byte has come back
    // on any of them for well over a round trip. A TLS server that answers, however slowly, is
    // never cut: its first bytes show in the kernel's count.
    bool handshakeStalled() {
        if (!headers.statusLine().empty() || sockets.empty())
            return false;
        curl_off_t tlsUs = 0;
        curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
        if (tlsUs > 0)
            return false;
        bool connected = false;
        long roundTripUs = 0;
        for (const curl_socket_t socket : sockets) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
                continue; // closed meanwhile: a failed attempt of another family
            if (info.tcpi_state != kTcpEstablished)
                continue;
            if (info.tcpi_bytes_received > 0)
                return false; // the server answers: a real handshake, however slow
            connected = true;
            roundTripUs = std::max<long>(roundTripUs, info.tcpi_rtt);
        }
        if (!connected)
            return false; // TCP still connecting: the connect timeout covers that
        const auto now = Clock::now();
        if (!tcpConnected)
            tcpConnected = now;
        return now - *tcpConnected > kHandshakeGrace + 10 * std::chrono::microseconds(roundTripUs);
    }

    // The stream came in ahead of real time by this many seconds (the server's burst, a fast
    // link), as the reply's bit rate counts it.
    double secondsAhead() const {
        const double received = double(audioBytes) / bytesPerSecond;
        return received -
               std::chrono::duration<double>(std::chrono::steady_clock::now() - startedSteady)
                   .count();
    }

    // How long the thread may wait for the network: while the reply is awaited, briefly (the
    // handshake's check); once the body flows, until its stall deadline, a second at most (the
    // thread is woken for anything else).
    int pollMs(bool live) const {
        if (!final)
            return 20;
        const auto stall = live ? kLiveStallTimeout : kStallTimeout;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(lastData + stall - Clock::now());
        return int(std::clamp<long>(long(left.count()) + 1, 10, 1000));
    }

    // The four deadlines of a transfer: a handshake to a plain server, no reply, and silence
    // before and after the stream went live.
    std::optional<CURLcode> overdue(bool tls, bool live) {
        if (tls && handshakeStalled())
            return CURLE_SSL_CONNECT_ERROR;
        const auto now = Clock::now();
        if (!final && now - started > kReplyTimeout)
            return CURLE_OPERATION_TIMEDOUT;
        const auto stall = final && live ? kLiveStallTimeout : kStallTimeout;
        if (!paused && now - lastData > stall)
            return CURLE_OPERATION_TIMEDOUT;
        return std::nullopt;
    }
};

Downloader::Downloader(std::string url, bool followPlaylists, std::function<void()> wake)
    : url_(std::move(url)), followPlaylists_(followPlaylists), wake_(std::move(wake)) {}

void Downloader::setLink(Link link) {
    if (link_.exchange(link) != link && wake_)
        wake_();
}

Downloader::~Downloader() {
    abort();
    if (thread_.joinable())
        thread_.join();
}

void Downloader::start() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "zelvorna-net"); // as the system's tools show it
        run();
    });
}

bool Downloader::waitUntilReady() {
    std::unique_lock lock(phaseMutex_);
    phaseChanged_.wait(lock, [&] { return phase_ != Phase::Connecting; });
    return phase_ == Phase::Ready;
}

// The end of the download closes the ring and an abort interrupts it: either ends the wait.
void Downloader::waitForFill(unsigned percent) {
    ring_.waitUntilHolds(ring_.nominal() * std::min(percent, 100u) / 100);
}

void Downloader::abort() {
    abort_ = true;
    ring_.interrupt();
    std::lock_guard lock(phaseMutex_);
    if (auto* multi = multi_.load())
        curl_multi_wakeup(static_cast<CURLM*>(multi));
    if (phase_ == Phase::Connecting) {
        phase_ = Phase::Failed;
        error_ = BASS_ERROR_UNKNOWN;
    }
    phaseChanged_.notify_all();
}

void Downloader::setListening(bool listening) {
    listening_ = listening;
    std::lock_guard lock(phaseMutex_);
    tryNow_ = tryNow_ || listening;
    if (auto* multi = multi_.load())
        curl_multi_wakeup(static_cast<CURLM*>(multi));
    phaseChanged_.notify_all();
}

void Downloader::sleep() {
    {
        std::lock_guard lock(phaseMutex_);
        asleep_ = true;
    }
    ring_.clear();
    interruptTransfer();
}

void Downloader::wake() {
    std::lock_guard lock(phaseMutex_);
    asleep_ = false;
    tryNow_ = true;
    phaseChanged_.notify_all();
}

void Downloader::reconnectFresh() {
    ring_.clear();
    {
        std::lock_guard lock(phaseMutex_);
        tryNow_ = true;
    }
    interruptTransfer();
}

void Downloader::interruptTransfer() {
    endTransfer_ = true;
    std::lock_guard lock(phaseMutex_);
    if (auto* multi = multi_.load())
        curl_multi_wakeup(static_cast<CURLM*>(multi));
    phaseChanged_.notify_all();
}

int Downloader::errorCode() const {
    std::lock_guard lock(phaseMutex_);
    return error_;
}

std::vector<MetaBlock> Downloader::takeMarkersUpTo(std::uint64_t audioOffset) {
    std::vector<MetaBlock> out;
    std::lock_guard lock(markerMutex_);
    while (!markers_.empty() && markers_.front().audioOffset <= audioOffset) {
        out.push_back(std::move(markers_.front()));
        markers_.pop_front();
    }
    return out;
}

void Downloader::consumed() {
    if (!holdingBack_ || ring_.size() >= ring_.nominal())
        return;
    std::lock_guard lock(phaseMutex_);
    if (auto* multi = multi_.load())
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

std::size_t Downloader::ringSizeForBitrate(int kbps) {
    // About half a second of the stream: enough to start, small enough to start quickly.
    const std::size_t bytes = std::size_t(std::max(kbps, 0)) * 1000 / 8 / 2;
    return std::clamp<std::size_t>(bytes, 4096, 65536);
}

void Downloader::setPhase(Phase phase, int error) {
    std::lock_guard lock(phaseMutex_);
    if (phase_ != Phase::Connecting)
        return;
    phase_ = phase;
    error_ = error;
    phaseChanged_.notify_all();
}

void Downloader::run() {
    std::string next;
    TransferEnd end = transfer(url_, followPlaylists_, &next, false);
    if (end.error == BASS_OK && !next.empty())
        end = transfer(next, false, nullptr, false); // one level of playlist only
    keepLive(end);
    setLink(Link::Connected);
    downloading_ = false;
    ring_.close();
    if (wake_)
        wake_(); // the end is the dispatcher's to tell, once what is left has played
    setPhase(Phase::Failed, end.error == BASS_OK ? BASS_ERROR_FILEOPEN : end.error);
}

// A live stream whose transfer ended, however, connects again to the address its audio came
// from, at the live edge: the ring keeps what it holds, the decoder reads on. Nothing but an
// abort or a whole file ends it: a network gone for an hour, a server rebooting or off the air,
// each is tried again every second or so, for as long as the listener listens.
void Downloader::keepLive(TransferEnd end) {
    RetryPauses pauses;
    while (!abort_ && live_ && !end.finished && !streamUrl_.empty()) {
        if (end.gotAudio)
            pauses.reset();
        setLink(end.gotAudio ? Link::Lost : end.cause);
        if (!waitForTry(pauses.next()))
            return;
        TimingMark("engine: connecting again");
        end = transfer(streamUrl_, false, nullptr, true);
    }
}

bool Downloader::tryWanted() const {
    return abort_ || (listening_ && !asleep_);
}

bool Downloader::waitForTry(std::chrono::milliseconds pause) {
    std::unique_lock lock(phaseMutex_);
    phaseChanged_.wait_until(lock, lastTry_ + pause, [&] { return abort_ || tryNow_; });
    phaseChanged_.wait(lock, [&] { return tryWanted(); });
    tryNow_ = false;
    lastTry_ = std::chrono::steady_clock::now();
    return !abort_;
}

Downloader::TransferEnd Downloader::transfer(const std::string& url, bool playlistAllowed,
                                             std::string* nextUrl, bool reconnecting) {
    endTransfer_ = false;
    if (abort_)
        return {BASS_ERROR_UNKNOWN};
    Transfer t(*this, playlistAllowed, reconnecting);
    if (!t.easy || !t.multi.get() || !t.requestHeaders || !t.aliases)
        return {BASS_ERROR_UNKNOWN};
    configure(t, url);
    const CURLcode result = pump(t, url.rfind("https:", 0) == 0);
    return classify(t, result, nextUrl);
}

void Downloader::configure(Transfer& t, const std::string& url) {
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // A playlist must not make us read local files or speak other protocols.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.requestHeaders.get());
    curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, t.aliases.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, "RadioZelvorna/1.0");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     t.reconnecting ? kReconnectTimeoutMs : kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An abort during a name lookup must not wait for the resolver thread to finish.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Downloader::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Downloader::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Downloader::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.self);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Downloader::onSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
    if (url.rfind("https:", 0) == 0)
        SetUpTrust(e);
}

CURLcode Downloader::pump(Transfer& t, bool tls) {
    CURLM* multi = t.multi.get();
    // Other threads wake the poll through the published handle, only while it is pumped.
    struct Published {
        Downloader& self;
        Published(Downloader& owner, CURLM* handle) : self(owner) { set(handle); }
        ~Published() { set(nullptr); }
        void set(CURLM* handle) {
            std::lock_guard lock(self.phaseMutex_);
            self.multi_ = handle;
        }
    } published(*this, multi);
    for (;;) {
        if (stopWanted(t))
            return CURLE_ABORTED_BY_CALLBACK;
        resumeIfRoom(t);
        int running = 0;
        curl_multi_perform(multi, &running);
        if (const auto result = finishedResult(multi))
            return *result;
        if (running == 0)
            return CURLE_OK;
        if (const auto late = t.overdue(tls, live_))
            return *late;
        gather(t);
        curl_multi_poll(multi, nullptr, 0, t.pollMs(live_), nullptr);
    }
}

// Ahead of real time, the stream's bytes are left to gather in the socket before they are read,
// up to a quarter second, half of what the decoder has ahead beyond a quarter second: the thread
// wakes a few times a second, not for every segment or TLS record. An abort, an end or a change
// of the listener's mind ends the wait.
void Downloader::gather(const Transfer& t) {
    if (!t.final || t.paused)
        return;
    const double seconds = std::clamp((t.secondsAhead() - 0.25) / 2, 0.0, 0.25);
    if (seconds < 0.02)
        return;
    std::unique_lock lock(phaseMutex_);
    phaseChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return abort_ || endTransfer_ || !listening_; });
}

// Aborted, asked to end (a sleep, a fresh start), or a try to make the connection again while the
// listener no longer listens.
bool Downloader::stopWanted(const Transfer& t) const {
    return abort_ || endTransfer_ || (t.reconnecting && !t.gotAudio && !listening_);
}

// A transfer held back for a full ring goes on once the decoder has read some of it.
void Downloader::resumeIfRoom(Transfer& t) {
    if (!t.paused || ring_.size() >= ring_.nominal())
        return;
    t.paused = false;
    holdingBack_ = false;
    t.lastData = Clock::now();
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
}

Downloader::TransferEnd Downloader::classify(const Transfer& t, CURLcode result,
                                             std::string* nextUrl) {
    if (t.httpError != 0)
        return {t.httpError, t.gotAudio, true, false, Link::OffAir};
    if (t.playlist) {
        if (result != CURLE_OK)
            return {engineError(result)};
        const auto entry = firstPlaylistEntry(t.playlistBody);
        if (!entry || !nextUrl)
            return {BASS_ERROR_FILEFORM};
        // Entries are resolved against the playlist's own final address.
        *nextUrl = resolveUrl(t.effectiveUrl, *entry);
        return {BASS_OK};
    }
    // A live stream that ends after it started is not an error of the connection.
    if (t.final) {
        const bool whole = result == CURLE_OK && t.headers.value("content-length").has_value();
        return {BASS_OK, t.gotAudio, false, whole, Link::Lost};
    }
    return {engineError(result == CURLE_OK ? CURLE_RECV_ERROR : result), false, false, false,
            causeOf(t, result)};
}

// What a listener can be told of a try that failed before any reply.
Link Downloader::causeOf(const Transfer& t, CURLcode result) {
    if (result == CURLE_COULDNT_RESOLVE_HOST)
        return Link::NoNetwork;
    if (result == CURLE_COULDNT_CONNECT) {
        long error = 0;
        curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &error);
        if (error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN)
            return Link::NoNetwork;
    }
    return Link::Lost;
}

// The body wakes this thread only once a quarter second of the stream has come (by its stated
// bit rate), not for every segment; the poll's timeout reads what a slower link brought.
void Downloader::wakeForBatches(const Transfer& t) {
    const int bytes = std::clamp(t.bytesPerSecond / 4, 1024, 16384);
    // The reply's socket is the last one opened; earlier ones (a redirect's, a failed address
    // family's) are closed, and refuse the option.
    if (!t.opened.empty())
        setsockopt(t.opened.back(), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

// For the benchmarks: when TCP, TLS and the reply's headers were done, on the caller's clock.
void Downloader::markConnectionSteps(const Transfer& t) {
    if (!TimingOn())
        return;
    curl_off_t tcpUs = 0, tlsUs = 0;
    curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &tcpUs);
    curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
    TimingMarkAt("engine: TCP connected", t.startedSteady + std::chrono::microseconds(tcpUs));
    if (tlsUs > 0)
        TimingMarkAt("engine: TLS handshake done",
                     t.startedSteady + std::chrono::microseconds(tlsUs));
    TimingMark("engine: reply headers read");
}

std::size_t Downloader::onHeader(char* data, std::size_t size, std::size_t n, void* transfer) {
    auto& t = *static_cast<Transfer*>(transfer);
    const std::size_t bytes = size * n;
    return t.self->acceptHeaderLine(t, std::string_view(data, bytes)) ? bytes : 0;
}

std::size_t Downloader::onBody(char* data, std::size_t size, std::size_t n, void* transfer) {
    auto& t = *static_cast<Transfer*>(transfer);
    return t.self->acceptBody(t, std::span(reinterpret_cast<const std::uint8_t*>(data), size * n));
}

// Curl thread. Interim replies and followed redirects pass; the reply whose body we take
// decides what the body is: a playlist, the first audio of the stream, or its audio again.
bool Downloader::acceptHeaderLine(Transfer& t, std::string_view line) {
    t.lastData = Clock::now();
    if (t.final)
        return true; // trailers
    if (!t.headers.addLine(line)) {
        t.httpError = BASS_ERROR_FILEFORM; // endless or huge headers: no station sends them
        return false;
    }
    if (!t.headers.complete())
        return true;
    const int status = t.headers.status();
    if (status >= 100 && status < 200)
        return true;
    if (status >= 300 && status < 400 && t.headers.value("location"))
        return true; // curl follows it
    if (status < 200 || status >= 300) {
        t.httpError = BASS_ERROR_FILEOPEN;
        return false;
    }
    t.final = true;
    t.effectiveUrl = effectiveUrl(t.easy);
    const int kbps = leadingNumber(t.headers.value("icy-br").value_or(""), 128);
    t.bytesPerSecond = (kbps > 0 ? kbps : 128) * 1000 / 8;
    wakeForBatches(t);
    const auto type = mediaType(t.headers.value("content-type").value_or(""));
    const std::size_t metaint = metadataInterval(t.headers);
    if (t.reconnecting)
        return resumeAudio(t, type, metaint);
    if (t.playlistAllowed && isPlaylist(type, t.effectiveUrl)) {
        t.playlist = true;
        return true;
    }
    beginAudio(t, metaint);
    return true;
}

// A new connection of a live stream: the stream's tags, ring and decoder stay; a page where
// audio was (the mount gone, a captive portal) is refused, and tried again.
bool Downloader::resumeAudio(Transfer& t, const std::string& mediaType, std::size_t metaint) {
    if (mediaType.rfind("text/", 0) == 0) {
        t.httpError = BASS_ERROR_FILEFORM;
        return false;
    }
    startConnection(metaint);
    return true;
}

// The stream's first audio reply: its headers and address are kept, the ring sized to its bit
// rate, and the waiting opener told.
void Downloader::beginAudio(Transfer& t, std::size_t metaint) {
    markConnectionSteps(t);
    headers_ = t.headers;
    streamUrl_ = t.effectiveUrl;
    const int kbps = leadingNumber(t.headers.value("icy-br").value_or(""), 128);
    ring_.reset(ringSizeForBitrate(kbps > 0 ? kbps : 128), kRingSlack);
    startConnection(metaint);
    setPhase(Phase::Ready);
}

// Marker offsets count the audio of all connections; each connection has its own interleaving.
void Downloader::startConnection(std::size_t metaint) {
    audioBase_ = audioWritten_;
    demuxer_ = std::make_unique<IcyDemuxer>(metaint);
    connections_.fetch_add(1);
}

// Curl thread: a playlist is collected, bounded; audio goes into the ring, its metadata blocks
// beside it. A full ring holds the transfer back.
std::size_t Downloader::acceptBody(Transfer& t, std::span<const std::uint8_t> body) {
    if (!t.final)
        return body.size(); // body of a reply we do not use
    t.lastData = Clock::now();
    if (t.playlist) {
        if (t.playlistBody.size() + body.size() > kMaxPlaylistBytes)
            return 0;
        t.playlistBody.append(reinterpret_cast<const char*>(body.data()), body.size());
        return body.size();
    }
    if (ring_.size() >= ring_.nominal() || body.size() > ring_.space()) {
        t.paused = true;
        holdingBack_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.scratch.clear();
    std::vector<MetaBlock> blocks;
    demuxer_->feed(
        body,
        [&](std::span<const std::uint8_t> audio) {
            t.scratch.insert(t.scratch.end(), audio.begin(), audio.end());
        },
        [&](MetaBlock block) { blocks.push_back(std::move(block)); });
    ring_.write(t.scratch);
    if (!t.scratch.empty()) {
        audioWritten_ += t.scratch.size();
        t.audioBytes += t.scratch.size();
        t.gotAudio = true;
        if (link_.load() != Link::Connected)
            setLink(Link::Connected);
    }
    storeMarkers(std::move(blocks));
    return body.size();
}

void Downloader::storeMarkers(std::vector<MetaBlock> blocks) {
    if (blocks.empty())
        return;
    std::lock_guard lock(markerMutex_);
    for (auto& block : blocks) {
        block.audioOffset += audioBase_; // offsets of the whole stream, all connections
        markers_.push_back(std::move(block));
    }
    while (markers_.size() > kMaxMarkers)
        markers_.pop_front();
}

int Downloader::onSocket(void* transfer, int socket, int) {
    auto& t = *static_cast<Transfer*>(transfer);
    if (t.headers.statusLine().empty()) // the first connection, all its attempts
        t.sockets.push_back(socket);
    t.opened.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int Downloader::onProgress(void* self, long long, long long, long long, long long) {
    const auto& downloader = *static_cast<Downloader*>(self);
    return downloader.abort_ || downloader.endTransfer_ ? 1 : 0;
}

} // namespace zelvorna

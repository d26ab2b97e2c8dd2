#include "stream.h"

#include "zelvorna_timing.h"

#include <algorithm>

namespace zelvorna {

namespace {

constexpr std::size_t kMetaHistory = 8;
// Trouble the buffer bridges is told only once it has lasted this long.
constexpr auto kUnheardTrouble = std::chrono::milliseconds(500);

} // namespace

Stream::Stream(DWORD handle, DWORD flags, std::string url, bool followPlaylists,
               WakeDispatcher wake)
    : handle_(handle), flags_(flags), mix_(), downloader_(std::move(url), followPlaylists, wake),
      decoder_(downloader_, mix_, std::move(wake)) {}

Stream::~Stream() {
    abort();
    // Members go in reverse order: the decoder thread ends before the download it reads.
}

bool Stream::connect(unsigned prebufPercent) {
    downloader_.start();
    if (!downloader_.waitUntilReady()) {
        error_ = downloader_.errorCode();
        return false;
    }
    const ReplyHeaders& headers = downloader_.headers();
    if (headers.isIcy())
        icyTags_ = headers.packed(false);
    else
        httpTags_ = headers.packed(true);
    if (!decoder_.open(mediaType(headers.value("content-type").value_or("")))) {
        error_ = aborted_ ? BASS_ERROR_UNKNOWN : BASS_ERROR_FILEFORM;
        return false;
    }
    TimingMark("engine: first frame decoded");
    decoder_.start();
    downloader_.setLive(); // from now on a lost connection is made again
    if (prebufPercent > 0)
        downloader_.waitForFill(prebufPercent);
    if (aborted_) {
        error_ = BASS_ERROR_UNKNOWN;
        return false;
    }
    return true;
}

void Stream::abort() {
    aborted_ = true;
    decoder_.abort();
    downloader_.abort();
}

QWORD Stream::filePosition(DWORD mode) const {
    const ByteRing& ring = downloader_.ring();
    switch (mode) {
    case BASS_FILEPOS_END:
        return ring.nominal();
    case BASS_FILEPOS_BUFFER:
        return std::min(ring.size(), ring.nominal());
    case BASS_FILEPOS_CONNECTED:
        return downloader_.downloading() ? 1 : 0;
    case BASS_FILEPOS_BUFFERING: {
        const PlayWord word = mix_.word();
        return word.mode == PlayMode::Refilling ? QWORD(100 - std::min<int>(word.percent, 100)) : 0;
    }
    default:
        return QWORD(-1);
    }
}

const char* Stream::tags(DWORD type) const {
    switch (type) {
    case BASS_TAG_ICY:
        return icyTags_.empty() ? nullptr : icyTags_.c_str();
    case BASS_TAG_HTTP:
        return httpTags_.empty() ? nullptr : httpTags_.c_str();
    case BASS_TAG_META: {
        std::lock_guard lock(metaMutex_);
        return metaHistory_.empty() ? nullptr : metaHistory_.back().c_str();
    }
    default:
        return nullptr;
    }
}

QWORD Stream::playedBytes() const {
    return mix_.pcm.mixed() * sizeof(float) * PcmRing::kChannels;
}

void Stream::addSync(const Sync& sync) {
    std::lock_guard lock(metaMutex_);
    syncs_.push_back(sync);
}

void Stream::setPlaying(bool playing) {
    playing_ = playing;
    downloader_.setListening(playing);
    decoder_.setRunning(playing);
}

void Stream::systemSleep(bool sleeping) {
    if (!sleeping) {
        downloader_.wake();
        return;
    }
    downloader_.sleep();
    decoder_.dropBuffered();
}

void Stream::dropStale() {
    downloader_.reconnectFresh();
    decoder_.dropBuffered();
}

bool Stream::nextPlayedChange(std::vector<Sync>& toFire) {
    for (auto& marker : decoder_.takeMarkersPlayed(mix_.pcm.played()))
        played_.push_back(std::move(marker));
    while (!played_.empty()) {
        std::string text = std::move(played_.front().text);
        played_.pop_front();
        std::lock_guard lock(metaMutex_);
        if (!metaHistory_.empty() && metaHistory_.back() == text)
            continue; // the same title again: nothing changed
        metaHistory_.push_back(std::move(text));
        while (metaHistory_.size() > kMetaHistory)
            metaHistory_.pop_front();
        toFire.clear();
        for (const Sync& sync : syncs_)
            if (sync.type == BASS_SYNC_META)
                toFire.push_back(sync);
        return true;
    }
    return false;
}

bool Stream::drained() const {
    return playing_ && !downloader_.downloading() && decoder_.finished() &&
           mix_.pcm.readable() == 0;
}

} // namespace zelvorna

namespace zelvorna {

std::vector<Sync> Stream::syncsOf(DWORD type) const {
    std::vector<Sync> out;
    std::lock_guard lock(metaMutex_);
    for (const Sync& sync : syncs_)
        if (sync.type == type)
            out.push_back(sync);
    return out;
}

DWORD Stream::stallNow() const {
    switch (downloader_.link()) {
    case Link::Lost:
        return BASS_STALL_RECONNECTING;
    case Link::NoNetwork:
        return BASS_STALL_NO_NETWORK;
    case Link::OffAir:
        return BASS_STALL_OFF_AIR;
    case Link::Connected:
        break;
    }
    return playing_ && mix_.word().mode == PlayMode::Refilling ? BASS_STALL_REFILLING
                                                               : BASS_STALL_RESUMED;
}

// Trouble is told once it is heard (nothing left to play) or has lasted a moment: a dropped
// connection made again while the buffer carried the sound on is nobody's news. Its end is told
// only once sound is heard again, not when the connection is back or a refill over: once the
// first frame mixed since has come through what the sound server holds ahead of it.
bool Stream::nextStallChange(std::vector<Sync>& toFire, DWORD& data) {
    const DWORD now = stallNow();
    const std::uint64_t heard = mix_.pcm.mixed();
    const auto clock = std::chrono::steady_clock::now();
    if (now != BASS_STALL_RESUMED) {
        heardInTrouble_ = heard;
        if (!troubleSince_)
            troubleSince_ = clock;
        // A refill is silent however much has come in: the output waits for its target.
        const bool silent = mix_.pcm.readable() == 0 || now == BASS_STALL_REFILLING;
        if (reportedStall_ == BASS_STALL_RESUMED && !silent &&
            clock - *troubleSince_ < kUnheardTrouble)
            return false;
    } else {
        troubleSince_.reset();
        const std::uint64_t queued = mix_.queuedAhead.load(std::memory_order_relaxed);
        if (reportedStall_ != BASS_STALL_RESUMED && heard <= heardInTrouble_ + queued)
            return false;
    }
    if (now == reportedStall_)
        return false;
    reportedStall_ = now;
    data = now;
    toFire = syncsOf(BASS_SYNC_STALL);
    return true;
}

// When the device's reader should have passed the next block's first frame, a little after: the
// reader moves a device period at a time. Not while nothing plays.
std::optional<std::chrono::steady_clock::time_point> Stream::nextTitleDue() const {
    using namespace std::chrono_literals;
    const PlayMode mode = mix_.word().mode;
    if (!playing_ || mode == PlayMode::Refilling || mode == PlayMode::Stopped)
        return std::nullopt;
    const auto frame = decoder_.nextMarkerFrame();
    if (!frame)
        return std::nullopt;
    const std::uint64_t played = mix_.pcm.played();
    const std::uint64_t ahead = *frame > played ? *frame - played : 0;
    const auto wait = std::chrono::microseconds(ahead * 1'000'000 / MixChannel::kSecond) + 30ms;
    return std::chrono::steady_clock::now() + std::max<std::chrono::microseconds>(wait, 100ms);
}

// Sound heard again after trouble, the last audio of an ended download played, a press's first
// audio taken: no thread tells these, the dispatcher looks.
bool Stream::awaitingChange() const {
    const DWORD now = stallNow();
    const bool troubleClearing = reportedStall_ != now;
    const bool endToTell = !endReported_ && !downloader_.downloading();
    const bool firstMixToMark = playing_ && !mix_.firstMixReported;
    return troubleClearing || endToTell || firstMixToMark;
}

bool Stream::takeEnd(std::vector<Sync>& toFire) {
    if (endReported_ || !drained())
        return false;
    endReported_ = true;
    toFire = syncsOf(BASS_SYNC_END);
    return true;
}

} // namespace zelvorna

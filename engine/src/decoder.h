// The container and codec layer: FFmpeg reads the download ring through a non-seekable custom
// AVIO context, decodes on its own thread and hands 44.1 kHz stereo float frames to the stream's
// mix channel. Its thread is the one owner of the channel's refill rule: it decides, as audio
// comes in and as the output reports, whether the stream plays or waits.
#pragma once

#include "mix_channel.h"
#include "refill_rule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace zelvorna {

class Downloader;

struct PcmMarker {
    std::uint64_t frame = 0; // first PCM frame of the audio the text belongs to
    std::string text;
};

// FFmpeg demuxer name for a reply's media type, or nullptr to probe.
const char* formatForMediaType(const std::string& mediaType);

class Decoder {
public:
    static constexpr int kRate = 44100;

    // wake: called when the decision of the refill rule changes, and when a title comes to wait
    // where none did.
    Decoder(Downloader& source, MixChannel& mix, std::function<void()> wake = {});
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Caller's thread: opens container and codec and decodes the first frame, so a reply that is
    // not audio we can decode is known before the stream is handed out. Gives up after 5 s or
    // 384 KB of the body without a decoded frame.
    bool open(const std::string& mediaType);
    void start();              // the decoder thread; it waits until running
    void setRunning(bool run); // any thread
    // Any thread: until that many frames wait in the ring, the input ended, or timeout.
    void waitForDecoded(std::size_t frames, std::chrono::milliseconds timeout);
    void abort(); // any thread; prompt
    // Any thread: what has been decoded is dropped, and what the decoder holds of the stream
    // before the next connection (the system slept, the process was frozen).
    void dropBuffered();
    bool finished() const { return finished_.load(); }

    // Dispatcher side: markers whose first frame has been played; the next one's first frame.
    std::vector<PcmMarker> takeMarkersPlayed(std::uint64_t playedFrames);
    std::optional<std::uint64_t> nextMarkerFrame() const;

private:
    static int readPacket(void* self, std::uint8_t* buf, int size);
    static int interrupted(void* self);

    void run();
    bool step(); // false once the input is over
    bool openCodec(int streamIndex);
    void receiveFrames();
    bool convert(AVFrame* frame);
    void push(const float* frames, std::size_t count);
    // The refill rule, told what happened; its word published. Decoder thread.
    void decide();
    void publish(PlayWord word);
    void play(bool running);
    // A new connection or a drop of what was buffered since the last step. Decoder thread.
    void followSource();
    RefillRule::Facts facts() const;
    // Until when a read for more audio may block before the rule must look again; with
    // batching, no later than the decoded audio runs short.
    std::chrono::steady_clock::time_point decideBy(bool batching = false) const;
    // Bytes of the download ring to wait for before reading. Decoder thread.
    std::size_t batchToWaitFor() const;
    void attachMarkers(std::int64_t bytePosition);
    void attachInBandTitle();
    void addMarker(std::string text);

    Downloader& source_;
    MixChannel& mix_;
    PcmRing& pcm_;
    const std::function<void()> wake_;

    // The decoder thread's (the caller's in open(), before the thread starts).
    RefillRule rule_;
    std::uint32_t connectionsSeen_ = 0;
    std::uint32_t dropsSeen_ = 0;
    std::atomic<std::uint32_t> drops_{0}; // any thread raises it
    bool draining_ = false;               // reading out what a batch wait let in

    // FFmpeg state: the caller's thread in open(), then only the decoder thread.
    AVIOContext* avio_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    struct InBandComments {
        std::string artist, title;
    };
    InBandComments lastComments_; // as the demuxer held them last
    std::vector<float> scratch_;
    int streamIndex_ = -1;
    int swrRate_ = 0, swrFormat_ = -1, swrChannels_ = 0; // input the resampler was built for
    // While open() runs: its deadline and the body bytes it has read (caller's thread).
    std::chrono::steady_clock::time_point openDeadline_;
    std::size_t openBytes_ = 0;
    // Exact silence the decoder gave before the stream's first sound, and dropped (frames).
    std::size_t leadingSilenceDropped_ = 0;
    bool opening_ = false;
    bool inBandTitleRead_ = false; // the stream's first comments were looked at
    bool producedFrame_ = false;
    bool leadingSilenceOver_ = false; // the stream's first sound came, or enough silence went

    std::thread thread_;
    std::mutex runMutex_;
    std::condition_variable runChanged_;
    std::condition_variable decoded_;
    mutable std::mutex markerMutex_;
    std::deque<PcmMarker> markers_; // decoder thread appends, dispatcher takes; bounded
    std::atomic<bool> abort_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> decodedWanted_{false}; // someone waits on decoded_: pushes notify
    bool running_ = false;                   // guarded by runMutex_
};

} // namespace zelvorna

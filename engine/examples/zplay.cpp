// zplay URL [seconds]: connects the way the player does (waits for the buffer to pass 75 %),
// plays for the given time and prints timings and titles, one "key value" per line.
#include "stream_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a fraction since start; every "_ms" line is measured from the one start taken
// just before the stream is created, so connecting counts in each of them.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// On the clock scripts read as time.monotonic().
double monotonicSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Runs on the engine's dispatcher thread; the flush after each line lets a script reading a pipe
// see the event when it happens, not when the buffer fills.
void onMeta(HSYNC, DWORD channel, DWORD, void*) {
    if (const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META))
        std::printf("title %s\n", meta);
    std::fflush(stdout);
}

// back is the sync's data: 1 once sound is heard from the device again, 0 while it is lost and
// being opened again.
void onDevice(HSYNC, DWORD, DWORD back, void*) {
    std::printf("output %s %.3f\n", back ? "back" : "lost", monotonicSeconds());
    std::fflush(stdout);
}

const char* stallName(DWORD data) {
    // The default also covers BASS_STALL_RECONNECTING (0), so a stall code unknown here prints as
    // "reconnecting".
    switch (data) {
    case BASS_STALL_RESUMED:
        return "resumed";
    case BASS_STALL_REFILLING:
        return "refilling";
    case BASS_STALL_OFF_AIR:
        return "off-air";
    case BASS_STALL_NO_NETWORK:
        return "no-network";
    default:
        return "reconnecting";
    }
}

void onStall(HSYNC, DWORD, DWORD data, void*) {
    std::printf("stall %s %.3f\n", stallName(data), monotonicSeconds());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [seconds]\n", argv[0]);
        return 2;
    }
    // atof gives 0 for text that is not a number, and then the tool stops right after the first
    // audio.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no audio device (error %d)\n", BASS_ErrorGetCode());
        return 1;
    }
    // Pre-buffering is off so that the loop below does the waiting itself and can time it the way
    // the player does.
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const auto start = Clock::now();
    const HSTREAM stream =
        BASS_StreamCreateURL(argv[1], 0, BASS_STREAM_BLOCK | BASS_STREAM_STATUS, nullptr, nullptr);
    if (!stream) {
        std::fprintf(stderr, "cannot open %s (error %d)\n", argv[1], BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    std::printf("connected_ms %.1f\n", msSince(start));
    for (;;) {
        const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
        const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
        // Stops once the buffer size is unknown (all bits set) or 0, once the download has ended,
        // or once more than 75 % is buffered: with end 100000, buffered 75999 gives 75 and keeps
        // waiting, 76000 gives 76 and stops.
        if (end == QWORD(-1) || end == 0 || buffered * 100 / end > 75 ||
            BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("buffered_ms %.1f\n", msSince(start));
    // The syncs are set before playing, so the first title heard is printed too.
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &onMeta, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_DEV_FAIL, 0, &onDevice, nullptr);
    BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, &onStall, nullptr);
    BASS_ChannelPlay(stream, 0);
    // Waits for the first output byte to be played, but no longer than 30 s after start; past
    // that, first_audio_ms is still printed.
    while (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) == 0 && msSince(start) < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("first_audio_ms %.1f\n", msSince(start));
    // Printed as an absolute time on the scripts' clock, so it can be set against the stall and
    // output lines.
    std::printf("first_audio_at %.3f\n", monotonicSeconds());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // One stereo float32 frame is 2 × 4 = 8 bytes, so 352800 bytes make one second: 3528000 bytes
    // print as 10.00.
    std::printf("played_s %.2f\n",
                double(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) / (44100.0 * 8));
    // Once BASS_StreamFree returns no sync of the stream runs any more, so the device can be
    // closed after it.
    BASS_StreamFree(stream);
    BASS_Free();
    return 0;
}

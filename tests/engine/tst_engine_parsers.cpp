// ICY metadata de-interleaving, reply header lines and playlists: pure parsers, fed the same
// bytes split at every boundary. The refill rule and the PCM ring: pure parts of the player, fed
// what happens in the order it happens.
#include "header_lines.h"
#include "icy_metadata.h"
#include "pcm_ring.h"
#include "playlist.h"
#include "refill_rule.h"
#include "utf16.h"

#include <QtTest>

using namespace zelvorna;

namespace {

// What the demuxer gave back: the audio bytes joined in order, and each metadata block's text with
// the audio offset at which it came.
struct Demuxed {
    std::string audio;
    std::vector<std::pair<std::uint64_t, std::string>> blocks;
};

// Feeds the stream in pieces cut at the given positions.
Demuxed demux(std::size_t metaint, const std::string& stream, std::vector<std::size_t> cuts) {
    // A new demuxer for each call, so every way of cutting starts from the same state.
    IcyDemuxer demuxer(metaint);
    Demuxed out;
    // The stream's size closes the list, so the last piece runs to the end; cuts must be
    // ascending. A cut at 0 or at the size gives an empty piece, which the demuxer must take
    // without effect.
    cuts.push_back(stream.size());
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        demuxer.feed(
            std::span(reinterpret_cast<const std::uint8_t*>(stream.data()) + from, to - from),
            [&](std::span<const std::uint8_t> a) { out.audio.append(a.begin(), a.end()); },
            [&](MetaBlock b) { out.blocks.emplace_back(b.audioOffset, b.text); });
        // For a 10-byte stream cut at {4}, the pieces are [0, 4) and [4, 10).
        from = to;
    }
    return out;
}

// One thing the refill rule is told, and the word it must answer.
struct RuleStep {
    // Play, Stop, Restart and Update call the rule's play, stop, restart and update; stop is the
    // only one given no facts.
    enum Event { Play, Stop, Restart, Update } event;
    double buffered; // seconds waiting
    double heard;    // seconds heard in all
    // Counts only go up within a row; a step repeats the count of the step before when nothing ran
    // dry.
    unsigned dry;    // times the output found the buffer short while playing, in all
    int atMs;        // since the row began
    PlayMode mode;   // the answer
    int percent;
    // Passed as the facts' end flag: the stream has no more to come.
    bool ended = false;
};
using RuleSteps = std::vector<RuleStep>;

// Turns seconds into the rule's units through kSecond, and atMs into a time after the row's start,
// so a row gives the same answers however long the test itself takes.
RefillRule::Facts factsOf(const RuleStep& step, RefillRule::Clock::time_point start) {
    return {std::size_t(step.buffered * RefillRule::kSecond),
            std::uint64_t(step.heard * RefillRule::kSecond), step.dry, step.ended,
            start + std::chrono::milliseconds(step.atMs)};
}

// Used only in failure messages; the array is indexed by the mode's underlying value.
const char* modeName(PlayMode mode) {
    static constexpr const char* kNames[] = {"Stopped", "Starting", "Playing", "Refilling"};
    return kNames[std::size_t(mode)];
}

// Builds a metadata block as it appears on the wire: a length byte counting 16-byte units, then
// the text padded with NULs to a multiple of 16. "StreamTitle='One';" has 18 bytes, so it is
// padded to 32 with length byte 2; empty text gives the single byte 0.
std::string block(const std::string& text) {
    std::string padded = text;
    padded.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, char(padded.size() / 16)) + padded;
}

using Blocks = std::vector<std::pair<std::uint64_t, std::string>>;

} // namespace

// Registered so these vectors can be columns of the test data.
Q_DECLARE_METATYPE(Blocks)

Q_DECLARE_METATYPE(RuleSteps)

class TstEngineParsers : public QObject {
    Q_OBJECT

private slots:
    // Each row tells the rule what happens, step by step, as the decoder thread does, and checks
    // the word it publishes after each step.
    void refillRuleDecidesWhenTheStreamPlays_data() {
        using S = RuleStep;
        constexpr auto Starting = PlayMode::Starting, Playing = PlayMode::Playing,
                       Refilling = PlayMode::Refilling, Stopped = PlayMode::Stopped;
        QTest::addColumn<RuleSteps>("steps");
        // A press starts playing with only 0.1 s buffered; it stays Starting even when the buffer
        // is empty at 0.05 s heard, and becomes Playing once more has been heard.
        QTest::addRow("a press plays what comes, short before its first period was heard")
            << RuleSteps{{S::Play, 0.1, 0, 0, 0, Starting, 100},
                         {S::Update, 0.0, 0.05, 0, 100, Starting, 100},
                         {S::Update, 0.3, 0.1, 0, 200, Playing, 100}};
        // One dry count with 0.2 s left turns Playing into Refilling; the percent climbs as the
        // buffer fills, and 4 s buffered returns the stream to Playing at 100.
        QTest::addRow("running dry then starts a refill, which ends at its target")
            << RuleSteps{{S::Play, 3.0, 0, 0, 0, Starting, 100},
                         {S::Update, 2.0, 1.0, 0, 1000, Playing, 100},
                         {S::Update, 0.2, 5.0, 1, 5000, Refilling, 5},
                         {S::Update, 2.0, 5.0, 1, 5500, Refilling, 50},
                         {S::Update, 4.0, 5.0, 1, 6000, Playing, 100}};
        // After 2 s in the refill, 0.5 s buffered is enough to play, and the percents 80 and 90
        // follow 0.4 and 0.45 s on the way there.
        QTest::addRow("a slow link: after two seconds, half a second is enough")
            << RuleSteps{{S::Play, 0, 0, 0, 0, Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, Playing, 100},
                         {S::Update, 0.0, 2.0, 3, 2000, Refilling, 0},
                         {S::Update, 0.4, 2.0, 3, 3900, Refilling, 80},
                         {S::Update, 0.45, 2.0, 3, 4100, Refilling, 90},
                         {S::Update, 0.5, 2.0, 3, 4200, Playing, 100}};
        // The second refill, with a dry count of 2, ends on the same 1 s that ended the first.
        QTest::addRow("the target does not climb: the next refill waits no longer")
            << RuleSteps{{S::Play, 0, 0, 0, 0, Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, Playing, 100},
                         {S::Update, 0.0, 2.0, 1, 2000, Refilling, 0},
                         {S::Update, 1.0, 2.0, 1, 4000, Playing, 100},
                         {S::Update, 0.0, 4.0, 2, 6000, Refilling, 0},
                         {S::Update, 1.0, 4.0, 2, 8000, Playing, 100}};
        // Restart moves a refilling stream back to Starting at 100; the dry count jumping from 1
        // to 4 while it is Starting does not start a refill, and 0.9 s left keeps it Playing.
        QTest::addRow("a new connection's burst plays as it comes, not after a refill")
            << RuleSteps{{S::Play, 0, 0, 0, 0, Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, Playing, 100},
                         {S::Update, 0.0, 2.0, 1, 2000, Refilling, 0},
                         {S::Restart, 0.2, 2.0, 1, 3000, Starting, 100},
                         {S::Update, 0.0, 2.05, 4, 3050, Starting, 100},
                         {S::Update, 1.0, 2.2, 4, 3200, Playing, 100},
                         {S::Update, 0.9, 2.3, 4, 3300, Playing, 100}};
        // With the end flag set, a refill at 2% turns to Playing with 0.1 s left, and it stays
        // Playing when that runs dry.
        QTest::addRow("the stream's end plays out what is left")
            << RuleSteps{{S::Play, 0, 0, 0, 0, Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, Playing, 100},
                         {S::Update, 0.1, 2.0, 1, 2000, Refilling, 2},
                         {S::Update, 0.1, 2.0, 1, 2100, Playing, 100, true},
                         {S::Update, 0.0, 2.1, 2, 2200, Playing, 100, true}};
        // Once stopped, Restart and Update, even with new dry counts, stay Stopped; only the next
        // Play starts again.
        QTest::addRow("stopped, nothing plays until the next press, a new connection or not")
            << RuleSteps{{S::Play, 0, 0, 0, 0, Starting, 100},
                         {S::Stop, 1.0, 0.05, 0, 500, Stopped, 100},
                         {S::Restart, 1.0, 0.05, 0, 600, Stopped, 100},
                         {S::Update, 2.0, 0.05, 3, 700, Stopped, 100},
                         {S::Play, 2.0, 0.05, 3, 800, Starting, 100},
                         {S::Update, 2.0, 0.1, 3, 900, Starting, 100},
                         {S::Update, 2.0, 0.2, 3, 1000, Playing, 100}};
    }

    // Each step's answer must match the row in mode and percent, must survive pack and unpack
    // unchanged, and must be what word() reports afterwards.
    void refillRuleDecidesWhenTheStreamPlays() {
        QFETCH(RuleSteps, steps);
        RefillRule rule;
        const auto start = RefillRule::Clock::now();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const RuleStep& step = steps[i];
            const RefillRule::Facts facts = factsOf(step, start);
            const PlayWord word = step.event == RuleStep::Play      ? rule.play(facts)
                                  : step.event == RuleStep::Stop    ? rule.stop()
                                  : step.event == RuleStep::Restart ? rule.restart(facts)
                                                                    : rule.update(facts);
            // The message names the step and the answer actually given.
            const QString at =
                QString("step %1: %2 %3%").arg(i).arg(modeName(word.mode)).arg(word.percent);
            QVERIFY2(word.mode == step.mode, qPrintable(at));
            QVERIFY2(word.percent == step.percent, qPrintable(at));
            QVERIFY2(PlayWord::unpack(word.pack()) == word, qPrintable(at));
            QVERIFY2(rule.word() == word, qPrintable(at));
        }
    }

    // The decoder waits for audio no longer than the rule may change its mind without any: until
    // the output may find the buffer short (then often), or a refill's longest wait ends.
    void refillRuleSaysWhenToLookAgain_data() {
        using S = RuleStep;
        QTest::addColumn<RuleSteps>("steps");
        QTest::addColumn<int>("dueMs"); // after the last step's time; -1: only audio changes it
        // While starting there is no deadline: only new audio moves the rule on.
        QTest::addRow("starting") << RuleSteps{{S::Play, 2.0, 0, 0, 0, PlayMode::Starting, 100}}
                                  << -1;
        // 1.5 s buffered at 1000 ms gives 1400 ms, 100 ms before those 1.5 s would have played
        // out.
        QTest::addRow("playing: a device period before the buffer should be empty")
            << RuleSteps{{S::Play, 0, 0, 0, 0, PlayMode::Starting, 100},
                         {S::Update, 1.5, 1.0, 0, 1000, PlayMode::Playing, 100}}
            << 1400;
        // With 0.05 s left, less than one period, the answer is 20 ms.
        QTest::addRow("playing with less than a device period left: soon, until it runs dry")
            << RuleSteps{{S::Play, 0, 0, 0, 0, PlayMode::Starting, 100},
                         {S::Update, 1.5, 1.0, 0, 1000, PlayMode::Playing, 100},
                         {S::Update, 0.05, 2.4, 0, 2400, PlayMode::Playing, 100}}
            << 20;
        // The refill began at 2000 ms; asked at 2500 ms, it answers 1500 ms later, at 4000 ms: its
        // longest wait ends 2 s after it began.
        QTest::addRow("refilling: when its longest wait ends")
            << RuleSteps{{S::Play, 0, 0, 0, 0, PlayMode::Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, PlayMode::Playing, 100},
                         {S::Update, 0.0, 2.0, 1, 2000, PlayMode::Refilling, 0},
                         {S::Update, 0.2, 2.0, 1, 2500, PlayMode::Refilling, 40}}
            << 1500;
        // Asked at 4500 ms, past that 4000 ms, with too little buffered: there is no deadline
        // left.
        QTest::addRow("refilling past its wait with too little: only audio changes it")
            << RuleSteps{{S::Play, 0, 0, 0, 0, PlayMode::Starting, 100},
                         {S::Update, 1.0, 1.0, 0, 1000, PlayMode::Playing, 100},
                         {S::Update, 0.0, 2.0, 1, 2000, PlayMode::Refilling, 0},
                         {S::Update, 0.2, 2.0, 1, 4500, PlayMode::Refilling, 40}}
            << -1;
        QTest::addRow("stopped") << RuleSteps{{S::Stop, 1.0, 0, 0, 0, PlayMode::Stopped, 100}}
                                 << -1;
    }

    // Replays the steps, then asks due with the last step's facts; time_point::max stands for no
    // deadline, and any other answer is compared in milliseconds after that step's time.
    void refillRuleSaysWhenToLookAgain() {
        QFETCH(RuleSteps, steps);
        QFETCH(int, dueMs);
        RefillRule rule;
        const auto start = RefillRule::Clock::now();
        for (const RuleStep& step : steps) {
            const auto facts = factsOf(step, start);
            // No row here uses Restart, so an Update is the only other event.
            step.event == RuleStep::Play   ? rule.play(facts)
            : step.event == RuleStep::Stop ? rule.stop()
                                           : rule.update(facts);
        }
        const auto last = factsOf(steps.back(), start);
        const auto due = rule.due(last);
        if (dueMs < 0)
            QVERIFY(due == RefillRule::Clock::time_point::max());
        else
            QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(due - last.now).count(),
                     dueMs);
    }

    // With metaint 8, every 8 audio bytes are followed by one block. Offsets count audio bytes
    // only: "One" comes after a, at 8, and "Two" after a, b and c, at 24. The zero-length block
    // between b and c adds no entry.
    void icyDemuxerIsIndependentOfReadBoundaries_data() {
        QTest::addColumn<int>("metaint");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<Blocks>("blocks");

        const std::string a(8, 'a'), b(8, 'b'), c(8, 'c');
        auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
        QTest::addRow("titles with an empty block between")
            << 8
            << bytes(a + block("StreamTitle='One';") + b + std::string(1, '\0') + c +
                     block("StreamTitle='Two';"))
            << bytes(a + b + c) << Blocks{{8, "StreamTitle='One';"}, {24, "StreamTitle='Two';"}};
        // kMaxBlock bytes of text fill the largest block the length byte can describe.
        const std::string longest(IcyDemuxer::kMaxBlock, 'x');
        QTest::addRow("largest block (255 x 16 bytes)")
            << 8 << bytes(a + block(longest) + b) << bytes(a + b) << Blocks{{8, longest}};
        // A length byte of 1 followed by 16 NULs is a block with no text, and yields no entry.
        QTest::addRow("a block of padding only changes nothing")
            << 8 << bytes(a + std::string(1, '\x01') + std::string(16, '\0') + b) << bytes(a + b)
            << Blocks{};
        // With metaint 0, the demuxer passes on every byte as audio, even bytes that look like a
        // block.
        QTest::addRow("no metaint: every byte is audio")
            << 0 << bytes(a + block("StreamTitle='x';")) << bytes(a + block("StreamTitle='x';"))
            << Blocks{};
    }

    // Tries every single cut, from 0 to the size, where one piece or the other is empty, and then
    // one byte per feed; the audio and blocks must be the same each time.
    void icyDemuxerIsIndependentOfReadBoundaries() {
        QFETCH(int, metaint);
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, audio);
        QFETCH(Blocks, blocks);
        const std::string s = stream.toStdString();
        // A cut of 0 or of the size leaves one piece empty.
        for (std::size_t cut = 0; cut <= s.size(); ++cut) {
            const Demuxed out = demux(std::size_t(metaint), s, {cut});
            QCOMPARE(QByteArray::fromStdString(out.audio), audio);
            QCOMPARE(out.blocks, blocks);
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < s.size(); ++i)
            everyByte.push_back(i);
        const Demuxed out = demux(std::size_t(metaint), s, everyByte);
        QCOMPARE(QByteArray::fromStdString(out.audio), audio);
        QCOMPARE(out.blocks, blocks);
    }

    // In-band titles (Ogg comments) become the ICY title the radio reads, and always fit a block.
    void inBandTitlesBecomeIcyTitles_data() {
        QTest::addColumn<QByteArray>("artist");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("tag");
        QTest::addRow("artist and title") << QByteArray("Zelvorna Trio") << QByteArray("Canção")
                                          << QByteArray("StreamTitle='Zelvorna Trio - Canção';");
        QTest::addRow("title only")
            << QByteArray() << QByteArray("Vinheta") << QByteArray("StreamTitle='Vinheta';");
        // An artist with no title makes no tag at all.
        QTest::addRow("no title, no tag")
            << QByteArray("Zelvorna Trio") << QByteArray() << QByteArray();
        // A block holds 4 080 bytes, the tag's frame 15 of them: the cut falls inside a "ç".
        QTest::addRow("too long: cut before a split character")
            << QByteArray() << QByteArray(4063, 'a') + "çç"
            << "StreamTitle='" + QByteArray(4063, 'a') + "';";
    }
    // Besides the exact text, every tag must fit within kMaxBlock.
    void inBandTitlesBecomeIcyTitles() {
        QFETCH(QByteArray, artist);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, tag);
        const std::string made =
            zelvorna::StreamTitleTag(artist.toStdString(), title.toStdString());
        QCOMPARE(QByteArray::fromStdString(made), tag);
        QVERIFY(made.size() <= zelvorna::IcyDemuxer::kMaxBlock);
    }

    // Packed tags are NUL-terminated strings closed by one more NUL; ICY replies pack only their
    // fields, while HTTP replies also keep the status line.
    void replyHeadersKeepTheFinalReply_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("icy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("icyTags");
        QTest::addColumn<QByteArray>("httpTags");

        // The length is given because a literal would stop at its first NUL: "icy-name:Radio X" is
        // 16 bytes, "icy-br:128" 10, plus three NULs makes 29.
        QTest::addRow("ICY reply")
            << QStringList{"ICY 200 OK\r\n", "icy-name:Radio X\r\n", "icy-br:128\r\n", "\r\n"}
            << true << 200 << QByteArray("icy-name:Radio X\0icy-br:128\0\0", 29) << QByteArray();
        QTest::addRow("HTTP reply")
            << QStringList{"HTTP/1.0 200 OK\r\n", "Content-Type: audio/mpeg\r\n", "\r\n"} << false
            << 200 << QByteArray()
            << QByteArray("HTTP/1.0 200 OK\0Content-Type: audio/mpeg\0\0", 42);
        // The 302 reply's lines are dropped; only the final reply's status line and fields are
        // kept.
        QTest::addRow("redirect then final reply")
            << QStringList{"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n",    "icy-br: 64\r\n",   "\r\n"}
            << false << 200 << QByteArray() << QByteArray("HTTP/1.1 200 OK\0icy-br: 64\0\0", 28);
        // A refusal has a status of 404 and nothing packed, with lines ending in a bare LF.
        QTest::addRow("bare LF line ends, refusal")
            << QStringList{"ICY 404 Resource Not Available\n", "\n"} << true << 404 << QByteArray()
            << QByteArray();
        // Only a reply's first line is its status line: fields that begin like one stay fields.
        QTest::addRow("fields named in capitals")
            << QStringList{"ICY 200 OK\r\n", "ICY-NAME:Radio Z\r\n", "ICY-BR:128\r\n", "\r\n"}
            << true << 200 << QByteArray("ICY-NAME:Radio Z\0ICY-BR:128\0\0", 29) << QByteArray();
        QTest::addRow("HTTP reply with an icy field in capitals")
            << QStringList{"HTTP/1.0 200 OK\r\n", "ICY-METAINT:8000\r\n", "\r\n"} << false << 200
            << QByteArray() << QByteArray("HTTP/1.0 200 OK\0ICY-METAINT:8000\0\0", 34);
    }

    // packed is asked with !icy, and the result is compared with the icyTags column for ICY
    // replies and with httpTags otherwise.
    void replyHeadersKeepTheFinalReply() {
        QFETCH(QStringList, lines);
        QFETCH(bool, icy);
        QFETCH(int, status);
        QFETCH(QByteArray, icyTags);
        QFETCH(QByteArray, httpTags);
        ReplyHeaders headers;
        for (const auto& line : lines)
            headers.addLine(line.toStdString());
        QVERIFY(headers.complete());
        QCOMPARE(headers.isIcy(), icy);
        QCOMPARE(headers.status(), status);
        const std::string packed = headers.packed(!icy);
        QCOMPARE(QByteArray::fromStdString(packed), icy ? icyTags : httpTags);
    }

    // A reply is bounded in lines, in each line's length and in all its bytes: a server that
    // sends endless or huge headers is refused at the line that goes past, not kept in memory.
    void replyHeadersAreBounded_data() {
        // Each line is "x-" plus a's up to fieldLength characters, then CRLF, so fieldLength is
        // the line's length without its end.
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("fieldLength");
        QTest::addColumn<bool>("accepted");
        // 100 fields are accepted and 101 are not; a line of 8 KiB is accepted and one byte more
        // is not; nine lines of 8 KiB pass the total.
        QTest::addRow("as many fields as allowed") << 100 << 20 << true;
        QTest::addRow("one field too many") << 101 << 20 << false;
        QTest::addRow("the longest line allowed") << 1 << 8 * 1024 << true;
        QTest::addRow("a line too long") << 1 << 8 * 1024 + 1 << false;
        QTest::addRow("too many bytes in all") << 9 << 8 * 1024 << false;
    }

    // The loop stops at the first refused line. Whatever was refused, the fields kept must stay
    // within kMaxFields and kMaxBytes, and only a reply that was accepted is completed by the
    // empty line.
    void replyHeadersAreBounded() {
        QFETCH(int, fields);
        QFETCH(int, fieldLength);
        QFETCH(bool, accepted);
        ReplyHeaders headers;
        QVERIFY(headers.addLine("ICY 200 OK\r\n"));
        bool all = true;
        for (int i = 0; i < fields && all; ++i)
            all = headers.addLine("x-" + std::string(std::size_t(fieldLength) - 2, 'a') + "\r\n");
        QCOMPARE(all, accepted);
        QVERIFY(headers.fields().size() <= ReplyHeaders::kMaxFields);
        std::size_t kept = 0;
        for (const auto& field : headers.fields())
            kept += field.size();
        QVERIFY(kept <= ReplyHeaders::kMaxBytes);
        if (accepted) {
            QVERIFY(headers.addLine("\r\n"));
            QVERIFY(headers.complete());
        }
    }

    // Names match in any case and values lose surrounding blanks; mediaType drops the parameters
    // after ";", and leadingNumber reads the digits before the comma, or gives the default for an
    // empty value.
    void headerValuesIgnoreCaseAndBlanks() {
        ReplyHeaders headers;
        for (const char* line : {"HTTP/1.0 200 OK\r\n", "CONTENT-TYPE:  audio/aacp; x=1 \r\n",
                                 "icy-br:128,128\r\n", "\r\n"})
            headers.addLine(line);
        QCOMPARE(headers.value("content-type").value_or("?"), std::string("audio/aacp; x=1"));
        QCOMPARE(mediaType(*headers.value("Content-Type")), std::string("audio/aacp"));
        QCOMPARE(leadingNumber(*headers.value("icy-br"), 0), 128);
        QCOMPARE(leadingNumber("", 128), 128);
        QVERIFY(!headers.value("icy-metaint"));
    }

    void firstPlaylistEntry_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("entry");

        // In a pls list, File1 is chosen even when File2 comes first, whatever the case of the key
        // or the blanks around the "=".
        QTest::addRow("pls") << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=http://a/1\n"
                                           "Title1=One\nFile2=http://a/2\n")
                             << "http://a/1";
        QTest::addRow("pls with CRLF, odd case and order")
            << QByteArray("[Playlist]\r\nfile2=http://a/2\r\nFILE1 = http://a/1 \r\n")
            << "http://a/1";
        // In an m3u list, the first line that is neither blank nor a comment is the entry.
        QTest::addRow("m3u with comments and blank lines")
            << QByteArray("#EXTM3U\n\n#EXTINF:-1,Station\nhttp://a/live\nhttp://a/other\n")
            << "http://a/live";
        // A byte-order mark and lines ended by CR alone do not hide the entry.
        QTest::addRow("m3u8 with BOM and CR line ends")
            << QByteArray("\xEF\xBB\xBF#EXTM3U\r#EXT-X-VERSION:3\rstream/index.aac\r")
            << "stream/index.aac";
        // With no entry the result is empty, compared as an empty QString.
        QTest::addRow("comments only") << QByteArray("#EXTM3U\n#EXTINF:-1,x\n") << QString();
        QTest::addRow("pls without entries")
            << QByteArray("[playlist]\nNumberOfEntries=0\n") << QString();
    }

    // An empty optional maps to an empty QString, matching the rows with no entry.
    void firstPlaylistEntry() {
        QFETCH(QByteArray, body);
        QFETCH(QString, entry);
        const auto found = zelvorna::firstPlaylistEntry(body.toStdString());
        QCOMPARE(found ? QString::fromStdString(*found) : QString(), entry);
    }

    // A list is recognised by its media type or by the path's suffix, in any case; a suffix that
    // appears only in the query does not count.
    void playlistRecognition_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("playlist");
        QTest::addRow("scpls type") << "audio/x-scpls"
                                    << "http://h/listen" << true;
        QTest::addRow("apple type") << "application/vnd.apple.mpegurl"
                                    << "http://h/x" << true;
        QTest::addRow("m3u suffix, any type") << "text/plain"
                                              << "http://h/live.M3U?x=1" << true;
        QTest::addRow("m3u8 suffix") << ""
                                     << "http://h/a/live.m3u8" << true;
        QTest::addRow("audio") << "audio/mpeg"
                               << "http://h/radiozelvorna" << false;
        QTest::addRow("suffix only in the query") << "audio/mpeg"
                                                  << "http://h/s?f=a.pls" << false;
    }

    void playlistRecognition() {
        QFETCH(QString, type);
        QFETCH(QString, url);
        QFETCH(bool, playlist);
        QCOMPARE(isPlaylist(type.toStdString(), url.toStdString()), playlist);
    }

    // A root reference keeps the base's scheme, host and port; a sibling replaces the last path
    // segment, ignoring any "/" in the query; a base with no path takes "/" before the reference;
    // "//" takes only the base's scheme.
    void relativeEntriesResolveAgainstThePlaylist_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("resolved");
        QTest::addRow("absolute") << "http://h:8000/a/l.pls"
                                  << "https://o/s"
                                  << "https://o/s";
        QTest::addRow("root") << "http://h:8000/a/l.pls?x"
                              << "/live"
                              << "http://h:8000/live";
        QTest::addRow("sibling") << "http://h:8000/a/l.m3u?x=/y"
                                 << "s.aac"
                                 << "http://h:8000/a/s.aac";
        QTest::addRow("no path") << "http://h:8000"
                                 << "live"
                                 << "http://h:8000/live";
        QTest::addRow("scheme-relative") << "https://h/l.pls"
                                         << "//o/s"
                                         << "https://o/s";
    }

    void relativeEntriesResolveAgainstThePlaylist() {
        QFETCH(QString, base);
        QFETCH(QString, ref);
        QFETCH(QString, resolved);
        QCOMPARE(QString::fromStdString(resolveUrl(base.toStdString(), ref.toStdString())),
                 resolved);
    }

    // A valid surrogate pair becomes one four-byte UTF-8 sequence, while the lone high surrogate
    // before "x" becomes the three bytes of the replacement character.
    void unicodeAddressesBecomeUtf8() {
        const QString address = QString::fromUtf8("http://h/Canção/") + QChar(0xD83C) +
                                QChar(0xDFB5) + QChar(0xD800) + "x";
        const std::string utf8 = utf16ToUtf8(reinterpret_cast<const char16_t*>(address.utf16()));
        QCOMPARE(QString::fromStdString(utf8),
                 QString::fromUtf8("http://h/Canção/\xF0\x9F\x8E\xB5\xEF\xBF\xBDx"));
    }

    // Frames come out in the order they went in, scaled by the gain, however the writes and
    // reads fall across the end of the buffer; a write takes only what fits.
    void pcmRingKeepsOrderAcrossItsEnd_data() {
        // The ring holds 8 frames, so 11 frames per write can never all fit.
        QTest::addColumn<int>("writeChunk");
        QTest::addColumn<int>("readChunk");
        QTest::addRow("small writes, larger reads") << 3 << 5;
        QTest::addRow("larger writes, small reads") << 5 << 3;
        QTest::addRow("whole buffer each time") << 8 << 8;
        QTest::addRow("more than fits") << 11 << 7;
        QTest::addRow("one frame at a time") << 1 << 1;
    }

    // A volume moved between two periods reaches its new gain evenly over the next one, so the
    // slider never clicks; across the buffer's end as anywhere.
    void pcmRingRampsTheGainOverOneRead_data() {
        QTest::addColumn<int>("startAt"); // frames already read: the read crosses the end if > 4
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        QTest::addRow("up") << 0 << 0.0f << 1.0f;
        QTest::addRow("down, across the end") << 6 << 1.0f << 0.25f;
        QTest::addRow("unchanged") << 3 << 0.5f << 0.5f;
    }

    // The ring holds 8 frames; startAt frames are written and read first, so the checked read
    // begins at that index. With 6, it reads frames 6, 7, 0 and 1 across the end.
    void pcmRingRampsTheGainOverOneRead() {
        QFETCH(int, startAt);
        QFETCH(float, from);
        QFETCH(float, to);
        zelvorna::PcmRing ring(8);
        // ones holds 16 floats, which is 8 stereo frames of 1.0.
        std::vector<float> ones(16, 1.0f), out(8, 0.0f);
        ring.write(ones.data(), std::size_t(startAt));
        std::vector<float> skipped(std::size_t(startAt) * 2 + 2);
        ring.mixInto(skipped.data(), std::size_t(startAt), 1.0f, 1.0f);
        ring.write(ones.data(), 4);
        QCOMPARE(ring.mixInto(out.data(), 4, from, to), std::size_t(4));
        // mixInto adds into out, which starts at zero, so each sample equals its gain. Frame i
        // gets from + (to - from) * (i + 1) / 4, so the last frame reaches the new gain exactly:
        // going up from 0 to 1 gives 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < 4; ++i) {
            const float gain = from + (to - from) * float(i + 1) / 4.0f;
            QCOMPARE(out[std::size_t(2 * i)], gain);
            QCOMPARE(out[std::size_t(2 * i + 1)], gain);
        }
    }

    // What waits when a drop is asked (from any thread) is never played; what is written after
    // it is, and only frames really mixed count as heard.
    void pcmRingDropsWhatWaited() {
        // Five stale frames go in and one is mixed; the drop must discard the four still waiting.
        zelvorna::PcmRing ring(8);
        const std::vector<float> stale(10, 9.0f), fresh{1, 1, 2, 2};
        ring.write(stale.data(), 5);
        std::vector<float> out(16, 0.0f);
        ring.mixInto(out.data(), 1, 1.0f, 1.0f);
        ring.dropWaiting();
        QCOMPARE(ring.readable(), std::size_t(0));
        ring.write(fresh.data(), 2);
        QCOMPARE(ring.readable(), std::size_t(2));
        std::fill(out.begin(), out.end(), 0.0f);
        // Asked for 8 frames, the ring gives only the 2 fresh ones: out[0] and out[2] are their
        // left samples.
        QCOMPARE(ring.mixInto(out.data(), 8, 1.0f, 1.0f), std::size_t(2));
        QCOMPARE(out[0], 1.0f);
        QCOMPARE(out[2], 2.0f);
        // mixed counts the 3 frames really mixed, one stale and two fresh, while played reaches 7.
        QCOMPARE(ring.mixed(), std::uint64_t(3));
        QCOMPARE(ring.played(), std::uint64_t(7));
    }

    // Frame i carries i on the left and -i on the right. Only the frames that fitted advance
    // written, so the rest are built again on the next pass. out starts at 1.0 and mixing adds
    // half of each sample, so frame 3 reads 2.5 and -0.5. The loop ends once all 50 frames have
    // been read.
    void pcmRingKeepsOrderAcrossItsEnd() {
        QFETCH(int, writeChunk);
        QFETCH(int, readChunk);
        zelvorna::PcmRing ring(8);
        const std::size_t total = 50;
        std::size_t written = 0, read = 0;
        std::vector<float> heard;
        while (read < total) {
            std::vector<float> chunk;
            for (std::size_t i = written; i < std::min(total, written + writeChunk); ++i)
                chunk.insert(chunk.end(), {float(i), -float(i)});
            const std::size_t free = ring.capacity() - ring.readable();
            const std::size_t fitted = ring.write(chunk.data(), chunk.size() / 2);
            // A write takes the smaller of the free room and the frames offered.
            QCOMPARE(fitted, std::min(free, chunk.size() / 2));
            written += fitted;
            std::vector<float> out(std::size_t(readChunk) * 2, 1.0f);
            const std::size_t got = ring.mixInto(out.data(), std::size_t(readChunk), 0.5f, 0.5f);
            heard.insert(heard.end(), out.begin(), out.begin() + std::ptrdiff_t(got * 2));
            read += got;
        }
        for (std::size_t i = 0; i < total; ++i) {
            QCOMPARE(heard[2 * i], 1.0f + 0.5f * float(i));
            QCOMPARE(heard[2 * i + 1], 1.0f - 0.5f * float(i));
        }
    }
};

// Runs the case without a GUI application.
QTEST_GUILESS_MAIN(TstEngineParsers)
#include "tst_engine_parsers.moc"

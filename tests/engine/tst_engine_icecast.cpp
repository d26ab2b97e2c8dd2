// The engine against a real Icecast2 (demo/icecast_station.py on a free port), serving https
// and http on the one port as the station's server does.
#include "engine_test_server.h"
#include "stream_engine.h"

#include <QFile>
#include <QtTest>

#include <mutex>

namespace {

// Collects every title the meta sync reports; the mutex guards seen between the callback's appends
// and the final check, which locks it after the stream is freed.
struct Titles {
    std::mutex mutex;
    QStringList seen;
};

// Runs as the stream's meta sync: it reads the channel's current META tags at that moment and
// appends them, so a null tag shows up as the text "(null)" in the failing song-number check
// instead of crashing.
void onTitle(HSYNC, DWORD channel, DWORD, void* user) {
    auto& titles = *static_cast<Titles*>(user);
    const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
    std::lock_guard lock(titles.mutex);
    titles.seen << QString::fromUtf8(meta ? meta : "(null)");
}

// Splits a tag block made of NUL-terminated strings closed by an empty one: "a\0b\0\0" gives ["a",
// "b"]; a null pointer gives an empty list, so lines.value(0) is then empty and the comparison
// fails instead of crashing.
QStringList tagLines(const char* tags) {
    QStringList lines;
    for (const char* p = tags; p && *p; p += strlen(p) + 1)
        lines << QString::fromUtf8(p);
    return lines;
}

// Looks for the name as a substring of any line of this process's memory map; a map that cannot be
// opened counts as not loaded.
bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Returns N from a title that matches the station's whole title format, or -1 for anything else;
// the expression is built once, on the first call.
int songNumber(const QString& meta) {
    static const QRegularExpression song(
        QString::fromUtf8("StreamTitle='Zelvorna Trio - Canção (\\d+)';"));
    const auto match = song.match(meta);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// Both servers are started once for the whole case; url is the station address read from its READY
// line, and port is kept so the data rows can build other addresses on the same port.
class TstEngineIcecast : public QObject {
    Q_OBJECT

    ScriptServer station;
    ScriptServer website; // https with a certificate of its own, which nobody vouches for
    QByteArray url;
    QString port;

private slots:
    // The port is chosen before the station starts so the data function can use it later; the
    // station sends a new title every 2 s, which the title test counts on.
    void initTestCase() {
        port = QString::number(ScriptServer::freePort());
        QVERIFY(station.start("demo/icecast_station.py",
                              {"--port", port, "--title-interval", "2", "--workdir",
                               ENGINE_TEST_CACHE "/icecast", "--tls"},
                              "READY (\\S+)", 60000));
        url = station.captured().toLatin1();
        QVERIFY(website.start("demo/demo_web.py",
                              {"--port", QString::number(ScriptServer::freePort()), "--workdir",
                               ENGINE_TEST_CACHE "/web"},
                              "READY \\S+ (https://\\S+)", 30000));
        // The engine starts only after both servers are up, on the default device at 44100 Hz.
        QVERIFY(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }

    // The engine goes first, so no stream is still connected when its server stops.
    void cleanupTestCase() {
        BASS_Free();
        website.stop();
        station.stop();
    }

    // Runs first, right after the engine started: the libraries are not on the start's path,
    // and are ready a while later, before any stream asked for them.
    void networkAndDecodingLibrariesLoadAfterTheStart() {
        // Fails with "loaded by the start" if any of the three is already mapped just after the
        // engine started; the next check polls for up to 5 s until all three are mapped.
        QVERIFY2(!mapped("libzelvorna-engine-core") && !mapped("libavcodec") && !mapped("libcurl"),
                 "loaded by the start");
        QTRY_VERIFY_WITH_TIMEOUT(
            mapped("libzelvorna-engine-core") && mapped("libavcodec") && mapped("libcurl"), 5000);
    }

    // listenerLine is the text the station prints for each listener; the http row ends in a
    // newline because "LISTENER http" alone would also match every "LISTENER https" line.
    void onePortServesHttpsAndHttp_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("listenerLine");
        const QByteArray mount = ":" + port.toLatin1() + "/radiozelvorna";
#ifdef ZELVORNA_DEMO_STATION
        QTest::addRow("https with the demo station's certificate")
            << "https://localhost" + mount << true << "LISTENER https";
#endif
        QTest::addRow("http on the same port")
            << "http://localhost" + mount << true << "LISTENER http\n";
        // This row expects a refusal, so it needs no listener line.
        QTest::addRow("https with a certificate nobody vouches for")
            << (website.captured() + "/programacao.json").toLatin1() << false << QString();
    }

    void onePortServesHttpsAndHttp() {
        QFETCH(QByteArray, address);
        QFETCH(bool, plays);
        QFETCH(QString, listenerLine);
        // Counting before the connection lets the check look for exactly one new line, whatever
        // earlier rows printed.
        const int linesBefore = station.output().count(listenerLine);
        QElapsedTimer timer;
        timer.start();
        const HSTREAM h = BASS_StreamCreateURL(address.constData(), 0, 0, nullptr, nullptr);
        // Frees the handle on every exit, including a failed check.
        const auto freeIt = qScopeGuard([h] { BASS_StreamFree(h); });
        // The refusal must be an SSL error and must come within 2 s, not after a long wait.
        if (!plays) {
            QCOMPARE(h, HSTREAM(0));
            QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_SSL);
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
            return;
        }
        QVERIFY2(h, qPrintable(QString::number(BASS_ErrorGetCode())));
        QVERIFY(BASS_ChannelPlay(h, 0));
        QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0, 2000);
        // One new line of this scheme shows the station served the connection through that scheme.
        QCOMPARE(station.output().count(listenerLine), linesBefore + 1);
    }

    // The station replies with an HTTP status line, so its icy-* fields are among the HTTP tags
    // and there is no ICY tag block.
    void icecastHeadersAreHttpTags() {
        const HSTREAM h = BASS_StreamCreateURL(url.constData(), 0, 0, nullptr, nullptr);
        QVERIFY(h);
        QVERIFY(!BASS_ChannelGetTags(h, BASS_TAG_ICY));
        const QStringList lines = tagLines(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
        QCOMPARE(lines.value(0), "HTTP/1.0 200 OK");
        QVERIFY(lines.contains(QString::fromUtf8("icy-name:Rádio Zelvorna")));
        QVERIFY(lines.contains("icy-br:128"));
        BASS_StreamFree(h);
    }

    // The buffer must reach more than 75% of the END position within 3 s, and sound must start
    // less than 1.5 s after the stream was created.
    void startsQuicklyAndReportsTitleChangesInOrder() {
        QElapsedTimer timer;
        timer.start();
        const HSTREAM h = BASS_StreamCreateURL(url.constData(), 0, 0, nullptr, nullptr);
        QVERIFY(h);
        const QWORD end = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
        QTRY_VERIFY_WITH_TIMEOUT(
            BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER) * 100 / end > 75, 3000);
        // Declared before the guard so that the guard, destroyed first, frees the stream while the
        // callback's Titles still exists.
        Titles titles;
        const auto freeFirst = qScopeGuard([h] { BASS_StreamFree(h); });
        QVERIFY(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, &onTitle, &titles));
        QVERIFY(BASS_ChannelPlay(h, 0));
        QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0, 2000);
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // At one title every 2 s, three titles fit well within 12 s.
        QTRY_VERIFY_WITH_TIMEOUT(titles.seen.size() >= 3, 12000);
        // Freed before the check so no callback appends while seen is read.
        BASS_StreamFree(h);
        std::lock_guard lock(titles.mutex);
        // Each title must carry a number, and each number must be one more than the last: no title
        // is lost, repeated or reordered.
        for (int i = 0; i < titles.seen.size(); ++i) {
            QVERIFY2(songNumber(titles.seen[i]) > 0, qPrintable(titles.seen[i]));
            if (i > 0)
                QCOMPARE(songNumber(titles.seen[i]), songNumber(titles.seen[i - 1]) + 1);
        }
    }
};

QTEST_GUILESS_MAIN(TstEngineIcecast)
#include "tst_engine_icecast.moc"

// The station content against a loopback station website: sponsor cards, the programme list,
// what the listener is shown and in which order, the statistics visit.

#include "feed_server_client.h"
#include "link_opener.h"
#include "link_recorder.h"
#include "programme_model.h"
#include "sponsor_model.h"
#include "station_addresses.h"
#include "station_content.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One sponsor element as UTF-8 JSON, with its description made from the name: Sponsor("A", "s",
// "") gives "Sobre A" and an empty "Url_Image". The texts go in unescaped, so a quote in them
// would break the feed.
QByteArray Sponsor(const QString& name, const QString& site, const QString& logo) {
    return QStringLiteral("{\"Nome_Patrocinador\": \"%1\", \"Descricao\": \"Sobre %1\", "
                          "\"Url_Patrocinador\": \"%2\", \"Url_Image\": \"%3\"}")
        .arg(name, site, logo)
        .toUtf8();
}

QByteArray Programme(const QString& name, const QString& picture) {
    return QStringLiteral("{\"Nome_do_Programa\": \"%1\", \"Descricao_do_Programa\": \"Sobre %1\", "
                          "\"Url_do_Programa\": \"http://p/%1\", \"Url_Image\": \"%2\"}")
        .arg(name, picture)
        .toUtf8();
}

// Children of this process running the statistics helper.
int VisitHelpers() {
    // Counts by reading /proc, so it only works where that exists. A process that is gone before
    // its stat is read is skipped by the failed open.
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The command name in stat sits in parentheses and may itself hold spaces. So the fields
        // after it are split from after the last ')'. For "1234 (zelvorna-visit) S 1000 ...",
        // rest[0] is the state "S" and rest[1] the parent pid "1000".
        const qsizetype close = line.lastIndexOf(')');
        const QStringList rest = line.mid(close + 2).split(' ');
        // Only helpers whose parent is this process count, and a zombie (state "Z") does not. A
        // finished helper that has not yet been reaped therefore already reads as gone.
        if (line.contains("(zelvorna-visit)") && rest.value(1) == self && rest.value(0) != "Z")
            ++count;
    }
    return count;
}

} // namespace

class TstStationContent : public QObject {
    Q_OBJECT
    std::unique_ptr<TFeedServer> server_;
    QStringList events_; // "message:<text>", "slide:<rows shown>" and "slid", in order
    // Each content gets its own opener, so opened links are counted per test.
    std::shared_ptr<TRecordingOpener> opener_;
    std::unique_ptr<content::TStationContent> content_;
    int page_ = 0;         // the page the slide has brought in
    // While sliding_ is set, further slide requests skip the animation, as they do once page_ is
    // 1.
    bool sliding_ = false; // a slide runs: it takes 100 ms, as the window's takes 300

    // Builds a content that talks to the loopback server, replacing and destroying any earlier
    // one. visit stays false unless asked for, so only the statistics test starts the visit
    // helper.
    content::TStationContent& NewContent(bool visit = false) {
        page_ = 0;
        content::TStationContent::Dependencies deps;
        const auto addresses = zelvorna::TStationAddresses::From({}, server_->Host(), {});
        deps.sponsorFeed = addresses.sponsorFeed;
        deps.programmeFeed = addresses.programmeFeed;
        deps.statisticsPage = addresses.statisticsPage;
        deps.visitStatistics = visit;
        // Messages are recorded among the slide events, so the tests can compare their order.
        deps.showMessage = [this](const QString& text) { events_ << "message:" + text; };
        opener_ = std::make_shared<TRecordingOpener>();
        deps.linkOpener = opener_;
        // Imitates the window's slide. It records "slide:<rows already in the list>" when the
        // slide starts and "slid" when it ends, then runs then. A request while on page 1 or
        // mid-slide runs then at once and records nothing.
        deps.slideToProgrammes = [this](std::function<void()> then) {
            if (page_ == 1 || sliding_) {
                if (then)
                    then();
                return;
            }
            events_ << QStringLiteral("slide:%1").arg(Programmes().rowCount());
            sliding_ = true;
            // With the content as context, a slide still pending when the content is destroyed
            // never runs its callback.
            QTimer::singleShot(100, content_.get(), [this, then] {
                page_ = 1;
                sliding_ = false;
                events_ << "slid";
                if (then)
                    then();
            });
        };
        // Assigning here destroys the previous content before the new one takes its place.
        content_ = std::make_unique<content::TStationContent>(std::move(deps));
        return *content_;
    }

    content::TSponsorModel& Sponsors() { return content_->Sponsors(); }
    content::TProgrammeModel& Programmes() { return content_->Programmes(); }

    // Starts the fetch as the shown window does and waits for the sponsor strip's update to end.
    bool ShowAndWaitForSponsors(content::TStationContent& content) {
        // The spy exists before the fetch starts, so an updateEnded sent during StartupFetch
        // itself is still counted.
        QSignalSpy ended(&Sponsors(), &content::TSponsorModel::updateEnded);
        content.StartupFetch();
        return ended.wait(15000);
    }

    // Presses "Programas" and waits until the termination handler has slid and reported.
    void PressProgrammes(content::TStationContent& content, bool expectMessage) {
        QSignalSpy ended(&Programmes(), &content::TProgrammeModel::updateEnded);
        content.ProgrammesClick();
        // count() > 0 accepts an updateEnded already sent inside ProgrammesClick, which wait alone
        // would miss and then time out on.
        QVERIFY(ended.count() > 0 || ended.wait(15000));
        QTRY_VERIFY(page_ == 1 && !content.ProgrammeLoadRunning());
        // With a message expected, waits until exactly one has arrived. Otherwise the short wait
        // gives a stray message time to show up, so the test's comparison of events_ catches it.
        if (expectMessage)
            QTRY_VERIFY(events_.filter("message:").size() == 1);
        else
            QTest::qWait(100);
    }

private slots:
    void initTestCase() {
        // One server serves the whole class. Each test sets the routes it needs with SetRoute
        // before building its content.
        server_ = std::make_unique<TFeedServer>(true);
        QVERIFY(server_->Ok());
    }
    void init() { events_.clear(); }
    // Every test has waited for its workers, so the content can simply go.
    void cleanup() {
        // Lets callbacks still queued for the content run while it exists, before it is destroyed.
        QTest::qWait(50);
        content_.reset();
    }

    void sponsorCardsInFeedOrderWithLogos() {
        const QByteArray feed =
            "[" +
            Sponsor("Padaria São João", "https://padaria.example/?a=1&b=2",
                    server_->Url("/fixture/logo.png")) +
            "," + Sponsor("Oficina do Zé", "http://oficina.example", server_->Url("/status/404")) +
            "," + Sponsor("Livraria", "x", server_->Url("/fixture/logo.svg")) + "]";
        QVERIFY(server_->SetRoute("/patrocinadores.json", feed, "application/json"));
        content::TStationContent& window = NewContent();
        QVERIFY(ShowAndWaitForSponsors(window));
        // The statistics address is built with https on the server's host, whatever scheme the
        // feeds use.
        QCOMPARE(window.webBrowserUrl(), "https://" + server_->Host() + "/estatistica_app.php");
        QCOMPARE(Sponsors().rowCount(), 3);
        QCOMPARE(Sponsors().At(0).name, QString("Padaria São João"));
        QCOMPARE(Sponsors().At(0).description, QString("Sobre Padaria São João"));
        QCOMPARE(Sponsors().At(1).name, QString("Oficina do Zé"));
        QCOMPARE(Sponsors().At(2).site, QString("x"));
        const auto logo = [this](int row) {
            return Sponsors()
                .data(Sponsors().index(row), content::TSponsorModel::LogoRole)
                .toString();
        };
        QVERIFY(!logo(0).isEmpty());
        QVERIFY(logo(1).isEmpty()); // error page: card without logo
        QVERIFY(!logo(2).isEmpty());
        QVERIFY(window.sponsorStripVisible());
        QCOMPARE(events_, QStringList());

        // Clicks open the card's site in click order. Index 3 is past the three cards and opens
        // nothing. The query string of the first site passes through unchanged.
        window.SponsorClick(1);
        window.SponsorClick(0);
        window.SponsorClick(3); // no such card
        QCOMPARE(opener_->opened.size(), 2);
        QCOMPARE(opener_->opened[0].url, QUrl("http://oficina.example"));
        QCOMPARE(opener_->opened[1].url, QUrl("https://padaria.example/?a=1&b=2"));
        QCOMPARE(opener_->opened[1].mode, profile::TLinkOpener::ShowMode::Maximized);
    }

    // Each failure leaves the strip empty and shows the listener nothing. A redirect counts as a
    // failure rather than being followed. The only partial result is a feed whose second element
    // is bad: the first card stays.
    void sponsorFailuresShowNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("cards");
        const QByteArray one = Sponsor("A", "s", "");
        QTest::addRow("download fails") << 404 << QByteArray("[]") << 0;
        QTest::addRow("redirected") << 302 << ("[" + one + "]") << 0;
        QTest::addRow("empty array") << 200 << QByteArray("[]") << 0;
        QTest::addRow("not json") << 200 << ("[" + one) << 0;
        QTest::addRow("top-level object") << 200 << one << 0;
        QTest::addRow("second lacks a member")
            << 200 << ("[" + one + ", {\"Nome_Patrocinador\": \"B\"}, " + one + "]") << 1;
    }
    void sponsorFailuresShowNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, feed);
        QFETCH(int, cards);
        QVERIFY(server_->SetRoute("/patrocinadores.json", feed, "application/json", status));
        content::TStationContent& window = NewContent();
        QVERIFY(ShowAndWaitForSponsors(window));
        QCOMPARE(Sponsors().rowCount(), cards);
        QVERIFY(!Sponsors().InUpdate());
        QTest::qWait(100); // the start-up fetch thread's termination handler has run by now
        QCOMPARE(events_, QStringList());
    }

    // Feeds no station would send: each ends as a failed or malformed feed, with no card, nothing
    // shown and the window still working; the time a hostile server may hold it is bounded.
    void hostileSponsorFeedsGiveNoCard_data() {
        // The served names are fixed routes of the feed server. maxSeconds bounds how long each
        // may keep the update from ending.
        QTest::addColumn<QString>("served"); // fixed route of the feed server
        QTest::addColumn<int>("maxSeconds");
        QTest::addRow("nested a million deep") << "/deep/1000000" << 5;
        QTest::addRow("never ends") << "/endless" << 10;
        QTest::addRow("a byte now and then") << "/drip/60000" << 18;
    }
    void hostileSponsorFeedsGiveNoCard() {
        QFETCH(QString, served);
        QFETCH(int, maxSeconds);
        QVERIFY(server_->ServeAs("/patrocinadores.json", served));
        content::TStationContent& window = NewContent();
        QElapsedTimer clock;
        clock.start();
        QSignalSpy ended(&Sponsors(), &content::TSponsorModel::updateEnded);
        window.StartupFetch();
        // The wait allows 30 s so that a slow end fails on the bound below, which names the
        // elapsed time, rather than on the timeout.
        QVERIFY(ended.wait(30000));
        QVERIFY2(clock.elapsed() < maxSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Sponsors().rowCount(), 0);
        QTest::qWait(100);
        QCOMPARE(events_, QStringList());
    }

    // Only web pages leave the window: a feed's site is never a file, a program's scheme or a
    // relative path for the desktop to guess at; a picture is never a local file or inline.
    void onlyWebAddressesAreOpenedOrFetched() {
        const QString logo = server_->Url("/fixture/logo.png");
        const QString localFile = "file://" + qEnvironmentVariable("ZELVORNA_SOURCE_DIR") +
                                  "/tests/fixtures/content/logo.png";
        QByteArray feed = "[";
        const QStringList sites{"file:///etc/passwd", "javascript:alert(1)", "ftp://f.example/",
                                "mailto:a@b.example", "relative/path",       "HTTPS://Ok.Example/a",
                                "http://ok.example/b"};
        for (const QString& site : sites)
            feed += Sponsor("S", site, logo) + ",";
        feed += Sponsor("local logo", "http://x.example", localFile) + "," +
                Sponsor("resource logo", "http://x.example", "qrc:/assets/logo_radio.svg") + "]";
        QVERIFY(server_->SetRoute("/patrocinadores.json", feed, "application/json"));
        content::TStationContent& window = NewContent();
        QVERIFY(ShowAndWaitForSponsors(window));
        // Every element still makes a card, rejected address or not. Only the opening and the logo
        // download are refused.
        QCOMPARE(Sponsors().rowCount(), int(sites.size()) + 2);
        for (int i = 0; i < int(sites.size()); ++i)
            window.SponsorClick(i);
        QCOMPARE(opener_->Links(), (QStringList{"https://ok.example/a", "http://ok.example/b"}));
        const auto hasLogo = [this](int row) {
            return !Sponsors()
                        .data(Sponsors().index(row), content::TSponsorModel::LogoRole)
                        .toString()
                        .isEmpty();
        };
        // The first card's logo comes from the loopback server. The last two cards, a local file
        // and a resource, get none.
        QVERIFY(hasLogo(0));
        QVERIFY(!hasLogo(int(sites.size())));
        QVERIFY(!hasLogo(int(sites.size()) + 1));
    }

    // A card keeps its logo at the size it is shown at: memory grows with the cards, not with
    // the pictures' files.
    void hugeLogoIsKeptAtItsCardsSize() {
        const QByteArray feed =
            "[" + Sponsor("Grande", "http://g.example", server_->Url("/big.png")) + "]";
        QVERIFY(server_->SetRoute("/patrocinadores.json", feed, "application/json"));
        content::TStationContent& window = NewContent();
        QVERIFY(ShowAndWaitForSponsors(window));
        QCOMPARE(Sponsors().rowCount(), 1);
        const QImage kept = Sponsors().Images()->Get(Sponsors().At(0).id);
        QVERIFY(!kept.isNull());
        QVERIFY2(kept.width() <= 210 && kept.height() <= 105,
                 qPrintable(QStringLiteral("%1 x %2").arg(kept.width()).arg(kept.height())));
        // At most 210 × 105 pixels at 4 bytes each, which is 88200 bytes.
        QVERIFY(kept.sizeInBytes() <= 210 * 105 * 4); // of the file's 48 MB of pixels
    }

    void programmeFeedOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        // a has no picture. b's picture points at port 1, where nothing is expected to listen, yet
        // b still counts as a row.
        const QByteArray a = Programme("Café com Notícias", "");
        const QByteArray b = Programme("Tarde Sertaneja", "http://127.0.0.1:1/none.png");
        QTest::addRow("two programmes") << 200 << ("[" + a + "," + b + "]") << 2 << QString();
        QTest::addRow("empty array") << 200 << QByteArray("[]") << 0 << QString();
        // A failed download shows no rows and no message, unlike a malformed feed.
        QTest::addRow("download fails") << 500 << ("[" + a + "]") << 0 << QString();
        // The first row is kept and the error text of the missing member is shown.
        QTest::addRow("missing Url_do_Programa")
            << 200
            << ("[" + a +
                ", {\"Nome_do_Programa\": \"x\", \"Descricao_do_Programa\": \"y\", \"Url_Image\": "
                "\"\"}]")
            << 1 << "Value 'Url_do_Programa' not found";
        QTest::addRow("description is an object")
            << 200
            << QByteArray("[{\"Nome_do_Programa\": \"x\", \"Descricao_do_Programa\": {}, "
                          "\"Url_do_Programa\": \"\", \"Url_Image\": \"\"}]")
            << 0 << "Conversion from TJSONObject to string is not supported";
        // A single object where an array is expected.
        QTest::addRow("top-level object") << 200 << a << 0 << "Invalid class typecast";
        QTest::addRow("not json")
            << 200 << ("[" + a) << 0
            << "O guia de programação recebido não é um documento JSON válido.";
    }
    void programmeFeedOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, feed);
        QFETCH(int, rows);
        QFETCH(QString, message);
        QVERIFY(server_->SetRoute("/programacao.json", feed, "application/json", status));
        content::TStationContent& window = NewContent();
        PressProgrammes(window, !message.isEmpty());
        QCOMPARE(Programmes().rowCount(), rows);
        // The update has ended (rows shown) before the slide, and the slide has ended before any
        // message.
        QStringList expected{QStringLiteral("slide:%1").arg(rows), "slid"};
        if (!message.isEmpty())
            expected << "message:" + message;
        QCOMPARE(events_, expected);
        if (rows > 0) {
            QCOMPARE(Programmes().At(0).name, QString("Café com Notícias"));
            QCOMPARE(Programmes().At(0).description, QString("Sobre Café com Notícias"));
        }
    }

    // The jpg gives the first row a picture. The second row's file is no picture, so that row has
    // none, yet it still reports a row height of 135.
    void programmeRowsGetTheirPictures() {
        const QByteArray feed = "[" + Programme("A", server_->Url("/fixture/logo.jpg")) + "," +
                                Programme("B", server_->Url("/fixture/not_a_picture.png")) + "]";
        QVERIFY(server_->SetRoute("/programacao.json", feed, "application/json"));
        content::TStationContent& window = NewContent();
        PressProgrammes(window, false);
        const auto picture = [this](int row) {
            return Programmes()
                .data(Programmes().index(row), content::TProgrammeModel::PictureRole)
                .toString();
        };
        QVERIFY(!picture(0).isEmpty());
        QVERIFY(picture(1).isEmpty());
        QCOMPARE(Programmes().data(Programmes().index(1), content::TProgrammeModel::RowHeightRole),
                 QVariant(135));
    }

    // The first picture takes 3 s: the next rows' pictures are asked for while it downloads,
    // and the rows still come in feed order, each with its own picture.
    void picturesDownloadAheadRowsKeepFeedOrder_data() {
        QTest::addColumn<bool>("programmes");
        // The delays differ per row so that each picture has a path of its own, and Requests
        // counts each one separately.
        QTest::addColumn<int>("delay"); // of the later pictures, ms: paths of their own per row
        QTest::addRow("sponsor strip") << false << 50;
        QTest::addRow("programme list") << true << 60;
    }
    void picturesDownloadAheadRowsKeepFeedOrder() {
        QFETCH(bool, programmes);
        QFETCH(int, delay);
        const QStringList names{"A", "B", "C", "D"};
        const QString later = QStringLiteral("/slow/%1/fixture/%2");
        // The first picture takes 3000 ms plus the delay and the rest only a few ms. Row 2's file
        // is no picture, so it is the only row expected without one.
        const QStringList pictures{QStringLiteral("/slow/%1/fixture/logo.png").arg(3000 + delay),
                                   later.arg(delay + 1).arg("logo.jpg"),
                                   later.arg(delay + 2).arg("not_a_picture.png"),
                                   later.arg(delay + 3).arg("logo.svg")};
        QByteArrayList elements;
        for (int i = 0; i < names.size(); ++i) {
            const QString url = server_->Url(pictures[i]);
            elements << (programmes ? Programme(names[i], url) : Sponsor(names[i], "x", url));
        }
        const QByteArray feed = "[" + elements.join(',') + "]";
        QVERIFY(server_->SetRoute(programmes ? "/programacao.json" : "/patrocinadores.json", feed,
                                  "application/json"));
        content::TStationContent& window = NewContent();
        // Both models share this base class, so the same spy and the same row checks serve the
        // strip and the list.
        auto& model = programmes ? static_cast<content::TBatchedListModelBase&>(Programmes())
                                 : static_cast<content::TBatchedListModelBase&>(Sponsors());
        QSignalSpy ended(&model, &content::TBatchedListModelBase::updateEnded);
        if (programmes)
            window.ProgrammesClick();
        else
            window.StartupFetch();
        // True once every later picture has been requested. Within the 2.5 s allowed, the first
        // picture's download of over 3 s is still running, so the later ones must have been asked
        // for ahead of it.
        const auto askedFor = [this, &pictures] {
            for (const QString& path : pictures.mid(1))
                if (server_->Requests(path) == 0)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedFor(), 2500);
        QVERIFY(ended.count() > 0 || ended.wait(15000));
        QCOMPARE(model.rowCount(), names.size());
        const int pictureRole = programmes ? int(content::TProgrammeModel::PictureRole)
                                           : int(content::TSponsorModel::LogoRole);
        for (int row = 0; row < names.size(); ++row) {
            // Names of both models are read through the sponsor model's name role.
            QCOMPARE(model.data(model.index(row), content::TSponsorModel::NameRole).toString(),
                     names[row]);
            QCOMPARE(model.data(model.index(row), pictureRole).toString().isEmpty(), row == 2);
        }
        if (programmes)
            QTRY_VERIFY(!window.ProgrammeLoadRunning());
    }

    // The first press meets a 404 and leaves the list empty, so the second press downloads again
    // and gets one row. The third press, with the list filled, only slides. page_ is set back to 0
    // before each later press so that the slide runs again. Two feed requests in all.
    void filledListOnlySlidesEmptyListDownloadsAgain() {
        QVERIFY(server_->SetRoute("/programacao.json", "", "application/json", 404));
        content::TStationContent& window = NewContent();
        const int before = server_->Requests("/programacao.json");
        PressProgrammes(window, false);
        page_ = 0;
        QVERIFY(server_->SetRoute("/programacao.json", "[" + Programme("A", "") + "]",
                                  "application/json"));
        PressProgrammes(window, false);
        QCOMPARE(Programmes().rowCount(), 1);
        page_ = 0;
        window.ProgrammesClick();
        QTRY_COMPARE(page_, 1);
        QCOMPARE(server_->Requests("/programacao.json") - before, 2);
        QCOMPARE(Programmes().rowCount(), 1);
    }

    // PressProgrammes presses first. The timer's second press comes 200 ms later, while the 600 ms
    // picture keeps the load running. It must start no download of its own and no message.
    void pressWhileLoadingStartsNoSecondDownload() {
        // The first row's picture is slow, so a press arrives before any row is in the list.
        const QByteArray feed =
            "[" + Programme("A", server_->Url("/slow/600/fixture/logo.png")) + "]";
        QVERIFY(server_->SetRoute("/programacao.json", feed, "application/json"));
        content::TStationContent& window = NewContent();
        const int before = server_->Requests("/programacao.json");
        QTimer::singleShot(200, &window, [&window] { window.ProgrammesClick(); });
        PressProgrammes(window, false);
        // Time for a second download, had one been started, to reach the server before the count
        // is taken.
        QTest::qWait(300);
        QCOMPARE(server_->Requests("/programacao.json") - before, 1);
        QCOMPARE(Programmes().rowCount(), 1);
        QCOMPARE(events_.filter("message:"), QStringList());
    }

    void statisticsPageVisitedOncePerStart() {
        QVERIFY(server_->SetRoute("/patrocinadores.json", "[]", "application/json"));
        QVERIFY(server_->SetRoute("/estatistica_app.php", "<html><body>ok</body></html>",
                                  "text/html; charset=utf-8"));
        const int before = server_->Requests("/estatistica_app.php");
        // visit is true only here, so this is the one test that starts the statistics helper.
        content::TStationContent& window = NewContent(true);
        QVERIFY(ShowAndWaitForSponsors(window));
        // Exactly one visit. The 500 ms wait then checks that no second visit follows, and the
        // favicon check shows that no page resource was fetched.
        QTRY_COMPARE_WITH_TIMEOUT(server_->Requests("/estatistica_app.php") - before, 1, 30000);
        QTest::qWait(500);
        QCOMPARE(server_->Requests("/estatistica_app.php") - before, 1);
        QCOMPARE(server_->Requests("/favicon.ico"), 0);
        // The helper must end and be reaped within 10 s; a zombie does not count as a running
        // helper.
        QTRY_COMPARE_WITH_TIMEOUT(VisitHelpers(), 0, 10000);
    }
};

QTEST_MAIN(TstStationContent)
#include "tst_station_content.moc"

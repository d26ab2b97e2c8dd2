// Closing the window while the sponsor feed's server holds its reply: every worker ends before
// the station content goes, and none of them reaches it afterwards. A program of its own, since
// a shutdown is for the whole process; the sanitizer passes run it too.

#include "feed_server_client.h"
#include "sponsor_model.h"
#include "station_addresses.h"
#include "station_content.h"
#include "worker.h"

#include <QElapsedTimer>
#include <QtTest>

class TstCloseDuringFeed : public QObject {
    Q_OBJECT

private slots:
    void closingEndsTheStartupFetchAtOnce() {
        TFeedServer server;
        QVERIFY(server.Ok());
        // The feed comes after 10 s; the window closes long before.
        QVERIFY(server.ServeAs("/patrocinadores.json", "/slow/10000/status/200"));
        content::TStationContent::Dependencies deps;
        const auto addresses = zelvorna::TStationAddresses::From({}, server.Host(), {});
        deps.sponsorFeed = addresses.sponsorFeed;
        deps.programmeFeed = addresses.programmeFeed;
        deps.statisticsPage = addresses.statisticsPage;
        deps.visitStatistics = false;
        QStringList messages;
        deps.showMessage = [&](const QString& text) { messages << text; };
        auto content = std::make_unique<content::TStationContent>(std::move(deps));
        content->StartupFetch();
        QTRY_COMPARE(server.Requests("/patrocinadores.json"), 1);

        QElapsedTimer closing;
        closing.start();
        zelvorna::TWorker::BeginShutdown();
        QVERIFY(zelvorna::TWorker::WaitForAll(1500));
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        content.reset();
        QTest::qWait(200); // anything still queued for the content would run now
        QCOMPARE(messages, QStringList());
    }
};

QTEST_MAIN(TstCloseDuringFeed)
#include "tst_close_during_feed.moc"

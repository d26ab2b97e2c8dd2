// The window's watch on the desktop's sleep, against a stand-in for logind on a private system
// bus: a delay lock held while awake, the handler told before the sleep and only then the lock
// let go, the handler told after the wake and a new lock taken.

#include "sleep_watch.h"

#include <QProcess>
#include <QTest>

class TstSleepWatch : public QObject {
    Q_OBJECT

    QProcess bus_;
    QProcess logind_;
    QString said_;

    // Waits for the stand-in to print the line.
    bool LogindSays(const QString& line) {
        return QTest::qWaitFor(
            [&] {
                said_ += QString::fromUtf8(logind_.readAllStandardOutput());
                return said_.split('\n').contains(line);
            },
            5000);
    }
    void Tell(const char* command) {
        said_.clear();
        logind_.write(QByteArray(command) + "\n");
    }

private slots:
    void initTestCase() {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon is not installed");
        QVERIFY(QTest::qWaitFor([&] { return bus_.canReadLine(); }, 5000));
        // Before this process first uses the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.readLine().trimmed());
        logind_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind_.start(QCoreApplication::applicationDirPath() + "/logind_standin");
        QVERIFY(LogindSays("READY"));
    }

    void cleanupTestCase() {
        logind_.closeWriteChannel();
        logind_.waitForFinished(3000);
        bus_.kill();
        bus_.waitForFinished();
    }

    void theLockIsLetGoOnlyOnceTheHandlerHasRun() {
        QStringList heard;
        bool lockedWhenTold = false;
        TSleepWatch watch([&](bool sleeping) {
            heard << (sleeping ? "sleep" : "wake");
            lockedWhenTold = watch.HoldsDelayLock();
            said_ += QString::fromUtf8(logind_.readAllStandardOutput());
        });
        QVERIFY(watch.Watching());
        QVERIFY(LogindSays("INHIBIT sleep delay"));
        QTRY_VERIFY(watch.HoldsDelayLock());

        Tell("sleep");
        QVERIFY(LogindSays("RELEASED"));
        QCOMPARE(heard, QStringList{"sleep"});
        QVERIFY(lockedWhenTold); // the handler ran while the sleep was still held back
        QVERIFY(!watch.HoldsDelayLock());

        Tell("wake");
        QVERIFY(LogindSays("INHIBIT sleep delay")); // held again for the next sleep
        QCOMPARE(heard, (QStringList{"sleep", "wake"}));
        QTRY_VERIFY(watch.HoldsDelayLock());
    }

    // Gone, the watch lets go of its lock: logind must not wait for a program that has ended.
    void aWatchThatGoesLetsGo() {
        {
            TSleepWatch watch([](bool) {});
            QVERIFY(LogindSays("INHIBIT sleep delay"));
            QTRY_VERIFY(watch.HoldsDelayLock());
            said_.clear();
        }
        QVERIFY(LogindSays("RELEASED"));
    }
};

QTEST_GUILESS_MAIN(TstSleepWatch)
#include "tst_sleep_watch.moc"

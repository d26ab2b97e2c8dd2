// zelvorna-visit URL: loads one page in a browser page that is never shown, then exits.
// Runs beside the application so the browser engine's memory ends with this process.
//
// The page is the station site's, and its scripts are not ours: the visit is bounded whatever
// they do. The JavaScript heap has a ceiling; all the visit's processes together are held to
// kMemoryMax (see TVisitBound); and the visit ends after kGiveUpMs at most.

#include "visit_bound.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kGiveUpMs = 15000;
constexpr quint64 kMemoryMax = 512ULL * 1024 * 1024;
// Without the kernel's bound, ten looks a second: the watchdog's line stays well short of
// kMemoryMax, since the fastest page we know grows 1.4 GB a second (140 MB between two looks,
// more while its processes are ended); a plain page needs about 150 MB.
constexpr int kWatchIntervalMs = 100;
constexpr qint64 kWatchdogLine = 256LL * 1024 * 1024;
constexpr char kJsHeapFlags[] = "--js-flags=--max-old-space-size=128 --renderer-process-limit=1";

enum ExitCode { kLoaded = 0, kLoadFailed = 1, kUsage = 2, kTimedOut = 3, kOverMemory = 4 };

bool OwnGroup() {
    return getpgrp() == getpid();
}

// Ends the browser engine's helpers with this process, all at once; a group is only ended when
// it is ours.
[[noreturn]] void EndVisit(int code) {
    if (OwnGroup())
        kill(0, SIGKILL);
    _exit(code);
}

void AddChromiumFlags(const QByteArray& flags) {
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    all += (all.isEmpty() ? "" : " ") + flags;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all);
}

} // namespace

int main(int argc, char* argv[]) {
    // The time limit holds from the first instruction, whatever the event loop is doing.
    std::signal(SIGALRM, [](int) { EndVisit(kTimedOut); });
    alarm(kGiveUpMs / 1000);
    // The browser engine refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AddChromiumFlags(kJsHeapFlags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return kUsage;
    const QUrl url(args.at(1));
    if (!url.isValid())
        return kUsage;

    // Before the browser engine starts its processes, so that they are born inside the bound.
    QTimer watchdog;
    if (!content::TVisitBound::EnterDesktopScope(kMemoryMax)) {
        QObject::connect(&watchdog, &QTimer::timeout, &app, [] {
            if (content::TVisitBound::TreeMemory() > kWatchdogLine)
                EndVisit(kOverMemory);
        });
        watchdog.start(kWatchIntervalMs);
    }

    QWebEnginePage page;
    page.settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &app,
                     [](bool ok) { QCoreApplication::exit(ok ? kLoaded : kLoadFailed); });
    // A renderer stopped for its memory or a crash ends the visit too.
    QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &app,
                     [] { QCoreApplication::exit(kLoadFailed); });
    page.load(url);
    return app.exec();
}

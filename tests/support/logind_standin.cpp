// A stand-in for logind on a private bus (the one at DBUS_SYSTEM_BUS_ADDRESS), for the tests of
// sleep and wake: logind is the one part no test machine runs. It owns org.freedesktop.login1
// and offers Manager.Inhibit, which hands out one end of a pipe and tells when the taker closes
// it, and sends Manager.PrepareForSleep when told so on standard input ("sleep", "wake"). It
// prints, one per line: READY, INHIBIT <what> <mode>, RELEASED, SLEEP, WAKE; it ends with its
// standard input.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class TManager : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit TManager(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    // The taker keeps the write end; the read end sees the end of the file once it lets go.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&,
                                    const QString& mode) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return {};
        auto* released = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(released, &QSocketNotifier::activated, this, [released, fd = ends[0]] {
            char byte = 0;
            if (read(fd, &byte, 1) > 0)
                return;
            released->setEnabled(false);
            close(fd);
            released->deleteLater();
            Say(QStringLiteral("RELEASED"));
        });
        Say(QStringLiteral("INHIBIT %1 %2").arg(what, mode));
        QDBusUnixFileDescriptor handedOut(ends[1]); // a copy of its own
        close(ends[1]);
        return handedOut;
    }
};

void PrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kManager, "PrepareForSleep");
    signal << start;
    QDBusConnection::systemBus().send(signal);
    Say(start ? QStringLiteral("SLEEP") : QStringLiteral("WAKE"));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QObject root;
    new TManager(&root);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.registerObject(kPath, &root) || !bus.registerService(kService)) {
        std::fprintf(stderr, "logind_standin: no private system bus to serve on\n");
        return 1;
    }
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray said = QByteArray(line, int(n)).trimmed();
        for (const QByteArray& command : said.split('\n')) {
            if (command.trimmed() == "sleep")
                PrepareForSleep(true);
            else if (command.trimmed() == "wake")
                PrepareForSleep(false);
        }
    });
    Say(QStringLiteral("READY"));
    return app.exec();
}

#include "logind_standin.moc"

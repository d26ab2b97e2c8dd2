// A stand-in for the desktop's systemd user manager on a private session bus (the one at
// DBUS_SESSION_BUS_ADDRESS): no test machine runs one. It owns org.freedesktop.systemd1 and
// answers Manager.StartTransientUnit with a job, without moving anything; it prints READY, then
// per call "UNIT <name> <mode> <signature>" and one "PROPERTY <name> <value>" per property. It
// ends with its standard input.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A property's value as text: numbers and strings as they are, arrays of numbers spaced.
QString ValueText(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        const auto array = value.value<QDBusArgument>();
        QStringList items;
        array.beginArray();
        while (!array.atEnd()) {
            uint item = 0;
            array >> item;
            items << QString::number(item);
        }
        array.endArray();
        return items.join(' ');
    }
    return value.toString();
}

class TManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("StartTransientUnit"))
            return false;
        const QList<QVariant> args = message.arguments();
        Say(QStringLiteral("UNIT %1 %2 %3")
                .arg(args.value(0).toString(), args.value(1).toString(), message.signature()));
        if (args.size() > 2 && args.at(2).canConvert<QDBusArgument>()) {
            const auto properties = args.at(2).value<QDBusArgument>();
            properties.beginArray();
            while (!properties.atEnd()) {
                QString name;
                QDBusVariant value;
                properties.beginStructure();
                properties >> name >> value;
                properties.endStructure();
                Say(QStringLiteral("PROPERTY %1 %2").arg(name, ValueText(value.variant())));
            }
            properties.endArray();
        }
        connection.send(message.createReply(
            QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/1"))));
        return true;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(kPath, &manager) || !bus.registerService(kService)) {
        std::fprintf(stderr, "systemd_standin: no private session bus to serve on\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[64];
        if (read(STDIN_FILENO, chunk, sizeof chunk) <= 0)
            QCoreApplication::quit();
    });
    Say(QStringLiteral("READY"));
    return app.exec();
}

#include "visit_bound.h"

#include "app_id.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <optional>
#include <unistd.h>

namespace {

// StartTransientUnit's properties, a(sv), and its auxiliary units, a(sa(sv)).
struct TUnitProperty {
    QString name;
    QDBusVariant value;
};
struct TAuxUnit {
    QString name;
    QList<TUnitProperty> properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const TUnitProperty& property) {
    out.beginStructure();
    out << property.name << property.value;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, TUnitProperty& property) {
    in.beginStructure();
    in >> property.name >> property.value;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const TAuxUnit& unit) {
    out.beginStructure();
    out << unit.name << unit.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, TAuxUnit& unit) {
    in.beginStructure();
    in >> unit.name >> unit.properties;
    in.endStructure();
    return in;
}

} // namespace

Q_DECLARE_METATYPE(TUnitProperty)
Q_DECLARE_METATYPE(TAuxUnit)

namespace content {
namespace {

constexpr int kManagerAnswerMs = 1000;
constexpr int kMoveWaitMs = 1000;
constexpr int kMoveLookMs = 10;
constexpr int kMostProcesses = 256; // the browser engine starts a handful

QByteArray ReadSmall(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// This process's cgroup (v2: the "0::" line), e.g. "/user.slice/.../app-x.scope".
QString OwnCgroup() {
    const QList<QByteArray> lines = ReadSmall(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3));
    return QString();
}

// A scope's memory.max of "max" means the memory controller is not on for it: no bound.
bool BoundInForce(const QString& cgroup) {
    const QByteArray max =
        ReadSmall(QStringLiteral("/sys/fs/cgroup%1/memory.max").arg(cgroup)).trimmed();
    return !max.isEmpty() && max != "max";
}

QDBusMessage StartScopeCall(const QString& unit, quint64 memoryMax) {
    const QList<TUnitProperty> properties{
        {QStringLiteral("Description"),
         QDBusVariant(QStringLiteral("Rádio Zelvorna statistics visit"))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(getpid())}))},
        {QStringLiteral("MemoryMax"), QDBusVariant(QVariant::fromValue(memoryMax))},
        // Swap would let the page grow past the bound at the desktop's expense.
        {QStringLiteral("MemorySwapMax"), QDBusVariant(QVariant::fromValue(quint64(0)))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
        QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartTransientUnit"));
    call << unit << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(QList<TAuxUnit>{});
    // A desktop's user manager is on the bus already; elsewhere the bus must not try to start one.
    call.setAutoStartService(false);
    return call;
}

// The manager moves the process when it runs the job, a moment after its answer.
bool WaitUntilMovedInto(const QString& unit) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kMoveWaitMs) {
        const QString cgroup = OwnCgroup();
        if (cgroup.endsWith(QLatin1Char('/') + unit))
            return BoundInForce(cgroup);
        QThread::msleep(kMoveLookMs);
    }
    return false;
}

// Proportional memory where the kernel lets us read it, else resident memory (which counts the
// shared libraries once per process, so it errs on the safe side).
qint64 ProcessMemory(const QString& pid) {
    const QList<QByteArray> rollup =
        ReadSmall(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n');
    for (const QByteArray& line : rollup)
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').constFirst().toLongLong() * 1024;
    const QList<QByteArray> statm = ReadSmall(QStringLiteral("/proc/%1/statm").arg(pid)).split(' ');
    return statm.size() > 1 ? statm[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

using TChildren = QHash<QString, QStringList>;

// Every process's children, from one pass over /proc: for kernels without the children files.
TChildren ChildrenOfAll() {
    TChildren children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QByteArray stat = ReadSmall(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[QString::fromLatin1(fields[1])].append(pid);
    }
    return children;
}

// A process's children from its threads' children files (where the kernel offers them), which
// reads only the processes of the visit.
std::optional<QStringList> ChildrenFromKernel(const QString& pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList children;
    for (const QString& thread : threads) {
        QFile file(tasks + QLatin1Char('/') + thread + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray& child : file.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                children.append(QString::fromLatin1(child.trimmed()));
    }
    return children;
}

} // namespace

bool TVisitBound::EnterDesktopScope(quint64 memoryMax) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    qDBusRegisterMetaType<TUnitProperty>();
    qDBusRegisterMetaType<QList<TUnitProperty>>();
    qDBusRegisterMetaType<TAuxUnit>();
    qDBusRegisterMetaType<QList<TAuxUnit>>();
    // The desktop's naming of application scopes: app-<id>-<unique>.scope.
    const QString unit =
        QStringLiteral("app-%1-visit-%2.scope").arg(QLatin1String(zelvorna::kAppId)).arg(getpid());
    const QDBusMessage answer =
        bus.call(StartScopeCall(unit, memoryMax), QDBus::Block, kManagerAnswerMs);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return false;
    return WaitUntilMovedInto(unit);
}

qint64 TVisitBound::TreeMemory() {
    const QString self = QString::number(getpid());
    std::optional<TChildren> all; // made only when the kernel has no children files
    QStringList pending{self};
    qint64 total = 0;
    for (int seen = 0; !pending.isEmpty() && seen < kMostProcesses; ++seen) {
        const QString pid = pending.takeLast();
        total += ProcessMemory(pid);
        std::optional<QStringList> children = all ? std::nullopt : ChildrenFromKernel(pid);
        if (!children) {
            if (!all)
                all = ChildrenOfAll();
            children = all->value(pid);
        }
        pending += *children;
    }
    return total;
}

} // namespace content

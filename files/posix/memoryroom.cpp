#include "files/filesystem.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // Files under /proc and /sys tell no size: read until they end.
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

// Address space still free under RLIMIT_AS, or -1.
qint64 addressSpaceRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    // The first figure is the whole mapped size, in pages: what the limit is held against.
    bool ok = false;
    const qint64 pages = contentOf(QStringLiteral("/proc/self/statm")).split(' ').value(0).toLongLong(&ok);
    if (!ok)
        return -1;
    return std::max<qint64>(qint64(limit.rlim_cur) - pages * ::sysconf(_SC_PAGESIZE), 0);
}

// Where the unified control group tree is mounted, or empty.
QString cgroupMount()
{
    // Each line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS... - TYPE SOURCE OPTIONS
    for (const QByteArray &line : contentOf(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash >= 0 && line.mid(dash + 3).startsWith("cgroup2 "))
            return QString::fromLocal8Bit(line.split(' ').value(4));
    }
    return {};
}

qint64 statOf(const QByteArray &stat, const QByteArray &key)
{
    for (const QByteArray &line : stat.split('\n')) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).toLongLong();
    }
    return 0;
}

// Memory still free under the memory.max of this process's control group
// and of every group above it, or -1.
qint64 cgroupRoom()
{
    QByteArray group;
    for (const QByteArray &line : contentOf(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (line.startsWith("0::"))
            group = line.mid(3);
    }
    const QString mount = cgroupMount();
    if (group.isEmpty() || mount.isEmpty())
        return -1;
    qint64 room = -1;
    for (QString dir = mount + QString::fromLocal8Bit(group);; dir = dir.left(dir.lastIndexOf(QLatin1Char('/')))) {
        bool limited = false;
        const qint64 max = contentOf(dir + QStringLiteral("/memory.max")).trimmed().toLongLong(&limited);
        if (limited) {
            // The cache of files read is given back before the limit bites.
            const QByteArray stat = contentOf(dir + QStringLiteral("/memory.stat"));
            const qint64 used = contentOf(dir + QStringLiteral("/memory.current")).trimmed().toLongLong()
                - statOf(stat, "active_file") - statOf(stat, "inactive_file");
            const qint64 here = std::max<qint64>(max - std::max<qint64>(used, 0), 0);
            room = room < 0 ? here : std::min(room, here);
        }
        if (dir.size() <= mount.size() || !dir.startsWith(mount))
            break;
    }
    return room;
}

} // namespace

namespace FileSystem {

qint64 memoryRoom()
{
    const qint64 address = addressSpaceRoom();
    const qint64 group = cgroupRoom();
    if (address < 0 || group < 0)
        return std::max(address, group);
    return std::min(address, group);
}

} // namespace FileSystem

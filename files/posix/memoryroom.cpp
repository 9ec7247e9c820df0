#include "files/posix/memoryroom.h"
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

// A figure in a control group's file; false for none, and for "max".
bool figureIn(const QString &file, qint64 &value)
{
    bool ok = false;
    value = contentOf(file).trimmed().toLongLong(&ok);
    return ok;
}

qint64 statOf(const QByteArray &stat, const QByteArray &key)
{
    for (const QByteArray &line : stat.split('\n')) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).toLongLong();
    }
    return 0;
}

// v1 says "no limit" with the largest count of pages it can hold.
constexpr qint64 kNoLimit = qint64(1) << 62;

// Mount points in mountinfo write a space, a tab, a newline and a backslash as octal escapes.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field.at(at) == '\\' && at + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(at + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                at += 3;
                continue;
            }
        }
        out += field.at(at);
    }
    return QFile::decodeName(out);
}

struct Hierarchy {
    QString mount; // under root; empty when not mounted
    QByteArray mountRoot; // the group the mount shows as its top
    QByteArray group; // this process's group in it
    bool v2 = false;
};

// The v2 tree, and the v1 tree that holds the memory controller.
QList<Hierarchy> memoryHierarchies(const QString &root)
{
    Hierarchy v2;
    v2.v2 = true;
    Hierarchy v1;
    // Each line: ID:CONTROLLERS:GROUP, ID 0 and no controllers for v2.
    for (const QByteArray &line : contentOf(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QByteArray group = line.mid(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].isEmpty())
            v2.group = group;
        else if (fields[1].split(',').contains("memory"))
            v1.group = group;
    }
    // Each line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS... - TYPE SOURCE SUPER-OPTIONS
    for (const QByteArray &line : contentOf(root + QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> mounted = line.left(dash).split(' ');
        const QList<QByteArray> kind = line.mid(dash + 3).split(' ');
        if (mounted.size() < 5 || kind.size() < 3)
            continue;
        Hierarchy *tree = nullptr;
        if (kind[0] == "cgroup2")
            tree = &v2;
        else if (kind[0] == "cgroup" && kind[2].split(',').contains("memory"))
            tree = &v1;
        if (tree && tree->mount.isEmpty()) {
            tree->mount = root + unescaped(mounted[4]);
            tree->mountRoot = mounted[3];
        }
    }
    QList<Hierarchy> found;
    for (const Hierarchy &tree : {v2, v1})
        if (!tree.mount.isEmpty() && !tree.group.isEmpty())
            found.append(tree);
    return found;
}

// Room under one level's limit: the cache of files read is given back before the limit bites.
qint64 roomAt(const QString &dir, bool v2, bool &limited)
{
    qint64 limit = 0;
    qint64 used = 0;
    const QByteArray stat = contentOf(dir + QStringLiteral("/memory.stat"));
    if (v2) {
        limited = figureIn(dir + QStringLiteral("/memory.max"), limit);
        figureIn(dir + QStringLiteral("/memory.current"), used);
        used -= statOf(stat, "active_file") + statOf(stat, "inactive_file");
    } else {
        limited = figureIn(dir + QStringLiteral("/memory.limit_in_bytes"), limit) && limit < kNoLimit;
        figureIn(dir + QStringLiteral("/memory.usage_in_bytes"), used);
        // Counted with the groups below, as the usage is.
        used -= statOf(stat, "total_active_file") + statOf(stat, "total_inactive_file");
    }
    return std::max<qint64>(limit - std::max<qint64>(used, 0), 0);
}

} // namespace

namespace PosixFile {

qint64 controlGroupRoom(const QString &root)
{
    qint64 room = -1;
    const auto take = [&](qint64 here) { room = room < 0 ? here : std::min(room, here); };
    for (const Hierarchy &tree : memoryHierarchies(root)) {
        // A mount may show a group below the top of the tree as its own top (a container's).
        QByteArray inMount = tree.group;
        if (tree.mountRoot != "/" && (inMount == tree.mountRoot || inMount.startsWith(tree.mountRoot + '/')))
            inMount = inMount.mid(tree.mountRoot.size());
        const QString own = tree.mount + QFile::decodeName(inMount == "/" ? QByteArray() : inMount);
        for (QString dir = own;; dir = dir.left(dir.lastIndexOf(QLatin1Char('/')))) {
            bool limited = false;
            const qint64 here = roomAt(dir, tree.v2, limited);
            if (limited)
                take(here);
            if (dir.size() <= tree.mount.size() || !dir.startsWith(tree.mount))
                break;
        }
        // v1 also tells the tightest limit above, where the groups above are out of sight.
        if (!tree.v2) {
            const qint64 above = statOf(contentOf(own + QStringLiteral("/memory.stat")), "hierarchical_memory_limit");
            qint64 used = 0;
            if (above > 0 && above < kNoLimit && figureIn(own + QStringLiteral("/memory.usage_in_bytes"), used)) {
                const QByteArray stat = contentOf(own + QStringLiteral("/memory.stat"));
                used -= statOf(stat, "total_active_file") + statOf(stat, "total_inactive_file");
                take(std::max<qint64>(above - std::max<qint64>(used, 0), 0));
            }
        }
    }
    return room;
}

} // namespace PosixFile

namespace FileSystem {

qint64 memoryRoom()
{
    const qint64 address = addressSpaceRoom();
    const qint64 group = PosixFile::controlGroupRoom();
    if (address < 0 || group < 0)
        return std::max(address, group);
    return std::min(address, group);
}

} // namespace FileSystem

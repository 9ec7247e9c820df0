#pragma once

// Small helpers shared by the benchmarks: timing, memory, child processes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace bench {

// A figure from /proc/self/status (memory in KiB, counts as they are).
inline double statusValue(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}
// Peak and current resident memory of this process, in MiB.
inline double statusMiB(const char *field)
{
    return statusValue(field) / 1024.0;
}
inline double peakMiB()
{
    return statusMiB("VmHWM:");
}
inline double currentMiB()
{
    return statusMiB("VmRSS:");
}

// Lines of about 80 characters, or one line, `bytes` long, as cp1252 file bytes.
inline QByteArray makeDocument(qint64 bytes, bool oneLine)
{
    QByteArray doc;
    doc.reserve(bytes);
    const QByteArray words = "the quick brown fox jumps over the lazy dog while velnote keeps every byte safe ";
    while (doc.size() < bytes) {
        if (oneLine) {
            doc.append(words);
        } else {
            doc.append(words.left(78));
            doc.append("\r\n");
        }
    }
    doc.truncate(bytes);
    return doc;
}

// A document just written, on disk before it is read: a read that races the
// write-back of its own pages measures the disk, not the program.
inline void settle(QFile &file)
{
    file.flush();
    ::fsync(file.handle());
}

// Runs this program again with `args` and returns its standard output
// (each measurement in a fresh process, so peak memory is its own).
inline QString runChild(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What reading the file costs at the least, in seconds: read() into fresh
// memory, the same again into memory already faulted in, and the fault-in
// alone (MAP_POPULATE). Printed as "fresh prefaulted faultin" by a child.
inline int printReadFloors(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return 1;
    const auto readAll = [&](char *into) {
        QElapsedTimer t;
        t.start();
        for (off_t at = 0; at < size;) {
            const ssize_t n = ::pread(fd, into + at, size_t(std::min<off_t>(size - at, 1 << 20)), at);
            if (n <= 0)
                return -1.0;
            at += n;
        }
        return t.nsecsElapsed() / 1e9;
    };
    void *fresh = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const double first = readAll(static_cast<char *>(fresh));
    const double again = readAll(static_cast<char *>(fresh));
    ::munmap(fresh, size_t(size));
    QElapsedTimer t;
    t.start();
    void *populated
        = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    const double faultIn = t.nsecsElapsed() / 1e9;
    ::munmap(populated, size_t(size));
    ::close(fd);
    std::printf("%.3f %.3f %.3f\n", first, again, faultIn);
    return 0;
}

// The floors for the file at `path`, measured in a child of this program
// that runs printReadFloors when given "floors PATH".
inline QStringList readFloors(const QString &path)
{
    return runChild({QStringLiteral("floors"), path}).split(QLatin1Char(' '));
}

} // namespace bench

#pragma once

// Small helpers shared by the benchmarks: timing, memory, child processes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace bench {

// Peak and current resident memory of this process, in MiB.
inline double statusMiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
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

} // namespace bench

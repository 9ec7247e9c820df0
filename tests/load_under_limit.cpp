// Helper of tst_textfile: opens a file in a fresh process that may allocate
// at most EXTRA more bytes than it has after start-up, and prints what the
// editor then holds. A fresh process, so no memory freed earlier is at hand.
// With EXTRA "-" the limit is left as it was given (prlimit); it then also
// prints how much it had mapped before the open and the bytes read during it.
//   load_under_limit FILE EXTRA
#include "pane/richedit.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Bytes this process has read so far, files and all.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    RichEdit edit;
    edit.setText(QStringLiteral("precious"));
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 3;
    const qint64 inUse = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
    const bool limitGiven = QByteArray(argv[2]) == "-";
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(inUse + QByteArray(argv[2]).toLongLong());
    if (!limitGiven && setrlimit(RLIMIT_AS, &limit) != 0)
        return 4;
    const qint64 readBefore = bytesRead();
    const char *outcome = "loaded";
    try {
        if (!edit.loadFromFile(QString::fromLocal8Bit(argv[1])).ok())
            outcome = "failed";
    } catch (const std::bad_alloc &) {
        outcome = "out of memory";
    }
    // Looked at without a copy of the text: memory is short here.
    std::printf("%s|%s|%lld", outcome, edit.store().text(0, 8).c_str(), static_cast<long long>(edit.textLength()));
    if (limitGiven)
        std::printf("|%lld|%lld", static_cast<long long>(inUse), static_cast<long long>(bytesRead() - readBefore));
    std::printf("\n");
    return 0;
}

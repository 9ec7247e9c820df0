// Helper of tst_textfile: opens a file in a fresh process that may allocate
// at most EXTRA more bytes than it has after start-up, and prints what the
// editor then holds. A fresh process, so no memory freed earlier is at hand.
//   load_under_limit FILE EXTRA
#include "pane/richedit.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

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
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(inUse + QByteArray(argv[2]).toLongLong());
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 4;
    const char *outcome = "loaded";
    try {
        if (!edit.loadFromFile(QString::fromLocal8Bit(argv[1])).ok())
            outcome = "failed";
    } catch (const std::bad_alloc &) {
        outcome = "out of memory";
    }
    // Looked at without a copy of the text: memory is short here.
    std::printf("%s|%s|%lld\n", outcome, edit.store().text(0, 8).c_str(), static_cast<long long>(edit.textLength()));
    return 0;
}

// The text store on large documents: open (read and decode) next to what
// reading the file costs at the least, memory per file byte, a search press
// with the hit near the end, a streamed save next to writing the bytes, and
// line lookups. Hostile files too: NUL bytes, nothing but CR LF, one line.
//
//   bench_store            100 MB of 80-character lines, a 20 MB single line, the hostile 100 MB files
//   bench_store --big      also 1 GB of 80-character lines (needs about 3 GB free)
//   bench_store --over     also 3 GB of 80-character lines, refused for the limit on characters
//   bench_store measure PATH, floors PATH, refuse PATH   (internal) one measurement in this process
#include "bench/benchutil.h"
#include "files/textfile.h"
#include "text/textstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double seconds(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

int measure(const QString &path)
{
    const double before = bench::currentMiB();
    QElapsedTimer t;
    t.start();
    Result<TextStore> loaded = TextFile::readStore(path);
    if (!loaded.ok())
        return 1;
    const double open = seconds(t);
    const TextStore &store = loaded.value();
    const double fileMiB = QFileInfo(path).size() / 1048576.0;
    const double perByte = (bench::peakMiB() - before) / fileMiB;

    // The needle sits in the last kilobyte; the search starts at the top.
    t.start();
    const qsizetype hit = store.findCaseInsensitive("VELNOTE-END", 0, store.size());
    const double find = seconds(t);
    if (hit < store.size() - 1024)
        return 2;

    double save = 1e9;
    for (int round = 0; round < 3; ++round) {
        t.start();
        if (!FileSystem::replaceKeepingWhatItWas(
                path + QStringLiteral(".out"), TextFile::fileSource(store, TextFile::LineEnd::CrLf))
                 .ok())
            return 3;
        save = std::min(save, seconds(t));
    }
    QFile::remove(path + QStringLiteral(".out"));

    QRandomGenerator random(1);
    t.start();
    qsizetype sum = 0;
    for (int i = 0; i < 100000; ++i)
        sum += store.lineStart(store.lineOf(qsizetype(random.bounded(quint64(store.size())))));
    const double lookup = seconds(t) / 100000 * 1e6;
    std::printf("%.3f %.2f %.1f %.3f %.3f %lld\n", open, perByte, find * 1000, save, lookup, (long long)(sum & 1));
    return 0;
}

// A file over the limit: the refusal, next to one read of the file through
// a small buffer, what refusing it costs at the least.
int refuse(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    std::vector<char> buffer(size_t(1) << 20);
    QElapsedTimer t;
    t.start();
    while (::read(file.handle(), buffer.data(), buffer.size()) > 0) { }
    const double floor = seconds(t);
    t.start();
    if (TextFile::readStore(path).ok())
        return 2;
    std::printf("%.3f %.3f\n", seconds(t), floor);
    return 0;
}

double writeBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        QSaveFile out(path + QStringLiteral(".raw"));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return -1;
        best = std::min(best, seconds(t));
    }
    QFile::remove(path + QStringLiteral(".raw"));
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "measure")
        return measure(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "floors")
        return bench::printReadFloors(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "refuse")
        return refuse(QString::fromLocal8Bit(argv[2]));

    enum Shape { Lines, OneLine, Nul, Breaks };
    struct Case {
        int mb;
        Shape shape;
    };
    QList<Case> cases = {{100, Lines}, {20, OneLine}, {100, OneLine}, {100, Nul}, {100, Breaks}};
    if (app.arguments().contains(QStringLiteral("--big")))
        cases << Case{1024, Lines};
    const auto name = [](const Case &c) {
        const char *shapes[] = {"80-char lines", "one line", "NUL bytes", "only CR LF"};
        return QStringLiteral("%1 MB, %2").arg(c.mb).arg(QLatin1String(shapes[c.shape]));
    };
    QTemporaryDir dir;
    std::printf("%-24s %8s %8s %8s %8s %8s %9s %8s %8s %7s %11s\n", "document", "open s", "fresh s", "warm s",
        "fault s", "B/byte", "find ms", "save s", "write s", "ratio", "lookup us");
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("doc-%1.txt").arg(c.mb));
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            const qint64 size = qint64(c.mb) << 20;
            const qint64 blockSize = std::min<qint64>(size, 64 << 20);
            const QByteArray block = c.shape == Nul ? QByteArray(blockSize, '\0')
                : c.shape == Breaks                 ? QByteArray("\r\n").repeated(blockSize / 2)
                                                    : bench::makeDocument(blockSize, c.shape == OneLine);
            for (qint64 left = size - 1024; left > 0; left -= block.size())
                f.write(block.left(std::min<qint64>(left, block.size())));
            f.write(QByteArray("x").repeated(1000) + " velnote-end " + QByteArray("y").repeated(12));
            bench::settle(f);
        }
        const QStringList got = bench::runChild({QStringLiteral("measure"), path}).split(QLatin1Char(' '));
        if (got.size() < 5) {
            std::printf("%s: failed\n", qPrintable(name(c)));
            continue;
        }
        const QStringList floors = bench::readFloors(path);
        const double write = writeBytes(path);
        std::printf("%-24s %8s %8s %8s %8s %8s %9s %8s %8.3f %7.2f %11s\n", qPrintable(name(c)), qPrintable(got[0]),
            qPrintable(floors.value(0)), qPrintable(floors.value(1)), qPrintable(floors.value(2)), qPrintable(got[1]),
            qPrintable(got[2]), qPrintable(got[3]), write, got[3].toDouble() / write, qPrintable(got[4]));
        std::fflush(stdout);
        QFile::remove(path);
    }
    if (app.arguments().contains(QStringLiteral("--over"))) {
        const QString path = dir.filePath(QStringLiteral("over.txt"));
        QFile f(path);
        const QByteArray block = bench::makeDocument(64 << 20, false);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < 48; ++i)
            f.write(block);
        bench::settle(f);
        f.close();
        const QStringList got = bench::runChild({QStringLiteral("refuse"), path}).split(QLatin1Char(' '));
        std::printf("3 GB, 80-char lines, over the limit: refused in %s s; one read() through 1 MB: %s s\n",
            qPrintable(got.value(0)), qPrintable(got.value(1)));
        QFile::remove(path);
    }
    std::printf("fresh, warm: read() of the file into fresh memory and into memory already faulted in; fault: "
                "MAP_POPULATE of its size alone\n");
    return 0;
}

// An in-place save of a large hard-linked file: how much its peak memory
// grows, and how long it takes, beside floors of the same run: a streamed
// read of the file, the kernel's own copy of it, and the old bytes read
// into memory whole (as the copy of them once was made).
//   bench_inplace [MB]          (300 by default; in a scratch folder under TMPDIR)
#include "benchutil.h"
#include "files/filesystem.h"
#include "files/textfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Peak memory from here on: the kernel's high-water mark set back to what is resident now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak (/proc/self/clear_refs): figures include earlier peaks\n");
}

struct Figure {
    double seconds;
    double peakGrowthMiB;
};

Figure measure(const std::function<bool()> &step, const char *what)
{
    resetPeak();
    const double before = bench::currentMiB();
    QElapsedTimer timer;
    timer.start();
    if (!step()) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return {seconds, bench::peakMiB() - before};
}

void row(const char *what, const Figure &figure)
{
    std::printf("%-58s %8.3f s %10.1f MiB\n", what, figure.seconds, figure.peakGrowthMiB);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    const qint64 size = megabytes * 1000 * 1000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.txt"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block = bench::makeDocument(1 << 20, false);
        for (qint64 at = 0; at < size; at += block.size())
            out.write(block.constData(), std::min<qint64>(block.size(), size - at));
        bench::settle(out);
    }
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()) != 0)
        return 1;
    std::printf("in-place save of a %lld MB hard-linked file (peak growth: VmHWM after - VmRSS before)\n",
        static_cast<long long>(megabytes));
    std::printf("%-58s %10s %14s\n", "", "time", "peak growth");

    const auto streamedRead = [&] {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        std::vector<char> block(1 << 20);
        while (in.read(block.data(), qint64(block.size())) > 0) { }
        return true;
    };
    const auto kernelCopy = [&] {
        const QString copy = dir.filePath(QStringLiteral("copy"));
        QFile in(file);
        QFile out(copy);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        for (loff_t from = 0, to = 0;;) {
            const ssize_t n = ::copy_file_range(in.handle(), &from, out.handle(), &to, size_t(1) << 26, 0);
            if (n <= 0) {
                const bool ok = n == 0 && ::fsync(out.handle()) == 0;
                out.close();
                QFile::remove(copy);
                return ok;
            }
        }
    };
    const auto wholeInMemory = [&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) && in.readAll().size() == size;
    };
    const QByteArray shortText = "a short new text";
    const auto shortSave = [&] {
        return FileSystem::replaceKeepingWhatItWas(file, [&](const FileSystem::ByteSink &sink) {
            return sink(shortText.constData(), shortText.size());
        }).ok();
    };

    row("floor: the file read through a 1 MiB buffer", measure(streamedRead, "read"));
    row("floor: the kernel's copy of it (copy_file_range, fsync)", measure(kernelCopy, "copy"));
    row("the old bytes read into memory whole (the former copy)", measure(wholeInMemory, "whole read"));
    const Figure small = measure(shortSave, "save");
    row("save in place: a short text over it", small);

    // The realistic save: the same bytes, loaded into the editor's store, written back.
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block = bench::makeDocument(1 << 20, false);
        for (qint64 at = 0; at < size; at += block.size())
            out.write(block.constData(), std::min<qint64>(block.size(), size - at));
        bench::settle(out);
    }
    Result<TextStore> loaded = TextFile::readStore(file);
    if (!loaded.ok())
        return 1;
    const TextStore &store = loaded.value();
    // The store's bytes as they are, piece by piece, as a save hands them on.
    const auto wholeSave = [&] {
        return FileSystem::replaceKeepingWhatItWas(file, [&](const FileSystem::ByteSink &sink) {
            return store.forEachPiece(
                0, store.size(), [&](const char *data, qsizetype length) { return sink(data, qint64(length)); });
        }).ok();
    };
    const Figure whole = measure(wholeSave, "save");
    row("save in place: its own text, loaded, written back", whole);

    // A file grown to 3 GiB by a seek past its end: a hole, save its first MiB.
    const QString sparse = dir.filePath(QStringLiteral("sparse.txt"));
    {
        QFile out(sparse);
        if (!out.open(QIODevice::WriteOnly) || out.write(bench::makeDocument(1 << 20, false)) != 1 << 20
            || !out.resize(qint64(3) << 30))
            return 1;
        bench::settle(out);
    }
    if (::link(QFile::encodeName(sparse).constData(), QFile::encodeName(sparse + QStringLiteral(".link")).constData())
        != 0)
        return 1;
    const Figure holes = measure(
        [&] {
            return FileSystem::replaceKeepingWhatItWas(sparse, [&](const FileSystem::ByteSink &sink) {
                return sink(shortText.constData(), shortText.size());
            }).ok();
        },
        "sparse save");
    row("save in place: a short text over a 3 GiB file, 1 MiB of data", holes);
    const bool within = small.peakGrowthMiB <= 16 && whole.peakGrowthMiB <= 16 && holes.peakGrowthMiB <= 16;
    std::printf("bound: peak growth of an in-place save <= 16 MiB: %s\n", within ? "held" : "NOT held");
    return within ? 0 : 2;
}

// Opening and saving large documents through the editor's own file
// operations, next to a bare Qt plain-text editor given the same text.
//
//   bench_files            run every case, print a table
//   bench_files CASE MB SHAPE   (internal) one measurement in this process
#include "bench/benchutil.h"
#include "platform/cp1252.h"
#include "platform/richedit.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QString documentPath(const QString &dir, int mb, bool oneLine)
{
    return QDir(dir).filePath(QStringLiteral("doc-%1-%2.txt").arg(mb).arg(oneLine ? "line" : "lines"));
}

QString decode(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = Cp1252::toUnicode(static_cast<unsigned char>(bytes[i]));
    return text;
}

// Prints "seconds peakMiB" for one case.
int measure(const QString &what, const QString &path)
{
    QElapsedTimer timer;
    double seconds = 0;
    if (what == QLatin1String("open")) {
        RichEdit editor;
        editor.resize(700, 437);
        editor.show();
        QApplication::processEvents();
        timer.start();
        if (!editor.loadFromFile(path).ok())
            return 1;
        QApplication::processEvents();
        seconds = timer.nsecsElapsed() / 1e9;
    } else if (what == QLatin1String("bare-open")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString text = decode(file.readAll()); // not timed: the bare editor gets text in hand
        QPlainTextEdit editor;
        editor.resize(700, 437);
        editor.show();
        QApplication::processEvents();
        timer.start();
        editor.setPlainText(text);
        QApplication::processEvents();
        seconds = timer.nsecsElapsed() / 1e9;
    } else if (what == QLatin1String("save")) {
        RichEdit editor;
        if (!editor.loadFromFile(path).ok())
            return 1;
        seconds = 1e9;
        for (int round = 0; round < 3; ++round) { // best of three: the disk is noisy
            timer.start();
            if (!editor.saveToFile(path + QStringLiteral(".out")).ok())
                return 1;
            seconds = std::min(seconds, timer.nsecsElapsed() / 1e9);
        }
    } else if (what == QLatin1String("write-bytes")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        seconds = 1e9;
        for (int round = 0; round < 3; ++round) {
            timer.start();
            QSaveFile out(path + QStringLiteral(".raw"));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
                return 1;
            seconds = std::min(seconds, timer.nsecsElapsed() / 1e9);
        }
    } else {
        return 2;
    }
    std::printf("%.3f %.0f\n", seconds, bench::peakMiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return measure(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    struct Case {
        int mb;
        bool oneLine;
    };
    const Case cases[] = {{1, false}, {20, false}, {100, false}, {20, true}};
    std::printf("%-22s %10s %10s %8s %10s %10s %8s %10s %10s %8s\n", "document", "open s", "bare s", "ratio",
        "open MiB", "bare MiB", "extra", "save s", "write s", "ratio");
    for (const Case &c : cases) {
        const QString path = documentPath(dir.path(), c.mb, c.oneLine);
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bench::makeDocument(qint64(c.mb) << 20, c.oneLine)) < 0)
                return 1;
        }
        auto figures = [&](const char *what) {
            const QStringList out = bench::runChild({QString::fromLatin1(what), path}).split(QLatin1Char(' '));
            return std::pair(out.value(0).toDouble(), out.value(1).toDouble());
        };
        const auto [open, openMiB] = figures("open");
        const auto [bare, bareMiB] = figures("bare-open");
        const auto [save, saveMiB] = figures("save");
        const auto [write, writeMiB] = figures("write-bytes");
        Q_UNUSED(saveMiB);
        Q_UNUSED(writeMiB);
        const QString name = QStringLiteral("%1 MB, %2").arg(c.mb).arg(c.oneLine ? "one line" : "80-char lines");
        std::printf("%-22s %10.3f %10.3f %8.2f %10.0f %10.0f %8.0f %10.3f %10.3f %8.2f\n", qPrintable(name), open, bare,
            open / bare, openMiB, bareMiB, openMiB - bareMiB, save, write, save / write);
        std::fflush(stdout);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".out"));
        QFile::remove(path + QStringLiteral(".raw"));
    }
    std::printf("extra: open's peak memory above the bare editor's (aim: at most one copy of the file)\n");
    return 0;
}

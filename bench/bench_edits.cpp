// Big edits in the pane, word wrap on as at start: a resize, a paste, Select
// All + Delete and its Undo, on 100 MB of 80-character lines and on a text
// holding one 20 MB line. Each figure is the best of three, painted, in a
// fresh process for its peak memory.
//
//   bench_edits            run every case, print the table
//   bench_edits --line     only a key typed in one 100 MB and one 500 MB line
//   bench_edits CASE PATH  (internal) one measurement in this process
#include "bench/benchutil.h"
#include "bench/panebench.h"
#include "pane/richedit.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// Prints the case's seconds (one or two figures) and the peak MiB.
int measure(const QString &what, const QString &path)
{
    // Each call runs in a child process of its own, so peakMiB reports this one case's peak.
    RichEdit editor;
    bench::show(editor);
    // Lets the shown pane lay out and paint before any timer starts.
    QApplication::processEvents();
    QElapsedTimer timer;
    if (what == QLatin1String("paste")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        // The file is read and decoded as CP-1252 into the clipboard before timing, so each round
        // times only the Ctrl+V.
        QApplication::clipboard()->setText(Cp1252::decode(file.readAll().toStdString()));
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Empties the pane so each of the three pastes lands in an empty text rather than
            // after the previous one.
            editor.setText(QString());
            timer.start();
            bench::press(editor, Qt::Key_V, Qt::ControlModifier);
            best = std::min(best, seconds(timer));
        }
        std::printf("%.3f %.0f\n", best, bench::peakMiB());
        return 0;
    }
    // Every case but paste starts from the file opened here; a negative time means the open
    // failed, reported as exit code 1.
    const double open = bench::openTimed(editor, path);
    if (open < 0)
        return 1;
    if (what == QLatin1String("key-early") || what == QLatin1String("key-middle")) {
        // One key typed 1000 characters into the line or in its middle, painted: the median of five.
        const qsizetype at = what == QLatin1String("key-early") ? 1000 : editor.textLength() / 2;
        std::vector<double> times;
        for (int round = 0; round < 5; ++round)
            times.push_back(bench::typeAt(editor, at));
        std::sort(times.begin(), times.end());
        // Five sorted times: index 5 / 2 = 2 picks the third, the median.
        std::printf("%.4f %.0f\n", times[times.size() / 2], bench::peakMiB());
        return 0;
    }
    if (what == QLatin1String("open")) {
        std::printf("%.3f %.0f\n", open, bench::peakMiB());
        return 0;
    }
    if (what == QLatin1String("resize")) {
        // Narrower, then back: "narrower wider peak".
        double best[2] = {1e9, 1e9};
        for (int round = 0; round < 3; ++round) {
            // Each round goes to 620 pixels wide and back to 700; best[width == 700] files 620
            // under index 0 and 700 under index 1.
            for (const int width : {620, 700}) {
                timer.start();
                editor.resize(width, 437);
                // Handles the events the resize posted, and the repaint then paints at once, so
                // both fall inside the timed span.
                QApplication::processEvents();
                editor.viewport()->repaint();
                best[width == 700] = std::min(best[width == 700], seconds(timer));
            }
        }
        std::printf("%.3f %.3f %.0f\n", best[0], best[1], bench::peakMiB());
        return 0;
    }
    if (what == QLatin1String("delete")) {
        double deleting = 1e9;
        double undoing = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Select All is left out of the timing; Undo brings the text back, so every round
            // deletes the whole text again.
            bench::press(editor, Qt::Key_A, Qt::ControlModifier);
            timer.start();
            bench::press(editor, Qt::Key_Delete);
            deleting = std::min(deleting, seconds(timer));
            timer.start();
            bench::press(editor, Qt::Key_Z, Qt::ControlModifier);
            undoing = std::min(undoing, seconds(timer));
        }
        std::printf("%.3f %.3f %.0f\n", deleting, undoing, bench::peakMiB());
        return 0;
    }
    return 2;
}

// A key in one huge line with word wrap on: its cost should not grow with the line.
int longLineTable(const QString &dir)
{
    std::printf("%-34s %12s %12s %9s\n", "single line, word wrap on", "key early ms", "key mid ms", "peak MiB");
    const QString path = QDir(dir).filePath(QStringLiteral("line.txt"));
    for (const int mb : {100, 500}) {
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            // One 100 MB block of single-line text, written mb / 100 times: once for 100, five
            // times for 500.
            const QByteArray block = bench::makeDocument(100 << 20, true);
            for (int i = 0; i < mb / 100; ++i)
                if (f.write(block) < 0)
                    return 1;
        }
        // Each figure comes from its own child process, whose reply of seconds and peak is split
        // at the space.
        const QStringList early = bench::runChild({QStringLiteral("key-early"), path}).split(QLatin1Char(' '));
        const QStringList middle = bench::runChild({QStringLiteral("key-middle"), path}).split(QLatin1Char(' '));
        // Seconds become milliseconds; the peak shown is the larger of the two children's.
        std::printf("%-34s %12.1f %12.1f %9.0f\n", qPrintable(QStringLiteral("%1 MB of words").arg(mb)),
            early.value(0).toDouble() * 1000, middle.value(0).toDouble() * 1000,
            std::max(early.value(1).toDouble(), middle.value(1).toDouble()));
        std::fflush(stdout);
    }
    // WriteOnly truncated the same path for each size, so one removal at the end suffices.
    QFile::remove(path);
    std::printf("key: the median of five, painted\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Two arguments mean the internal single-measurement form, which needs widgets: a full
    // QApplication on the offscreen platform, chosen before the application exists.
    if (argc == 3) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return measure(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    // The temporary folder and the files in it are removed when dir goes out of scope at return.
    QTemporaryDir dir;
    if (app.arguments().contains(QStringLiteral("--line")))
        return longLineTable(dir.path());
    const QString lines = QDir(dir.path()).filePath(QStringLiteral("lines.txt"));
    const QString oneLine = QDir(dir.path()).filePath(QStringLiteral("one-line.txt"));
    {
        QFile a(lines);
        QFile b(oneLine);
        // The one-line document is 40 MB of lines, a 20 MB single line, CRLF, then the same 40 MB
        // again: 100 MB plus two bytes, with the long line in the middle.
        const QByteArray head = bench::makeDocument(40 << 20, false);
        // Any failed open or write stops the run with exit code 1.
        if (!a.open(QIODevice::WriteOnly) || a.write(bench::makeDocument(100 << 20, false)) < 0
            || !b.open(QIODevice::WriteOnly) || b.write(head) < 0 || b.write(bench::makeDocument(20 << 20, true)) < 0
            || b.write("\r\n") < 0 || b.write(head) < 0)
            return 1;
    }
    std::printf("%-34s %9s %9s %9s %9s\n", "100 MB, word wrap on", "open s", "edit s", "undo s", "peak MiB");
    // Both documents go through the same four cases, each in a fresh child.
    for (const auto &[name, path] : {std::pair("80-char lines", lines), std::pair("one line of 20 MB", oneLine)}) {
        const auto figures = [&](const char *what) {
            return bench::runChild({QString::fromLatin1(what), path}).split(QLatin1Char(' '));
        };
        const QStringList open = figures("open");
        std::printf("%-34s %9.3f %9s %9s %9.0f\n", qPrintable(QStringLiteral("open, %1").arg(name)),
            open.value(0).toDouble(), "", "", open.value(1).toDouble());
        const QStringList resize = figures("resize");
        // The resize reply holds narrower, wider and peak; wider picks field 0 or 1, and the peak
        // is field 2.
        for (const int wider : {0, 1})
            std::printf("%-34s %9s %9.3f %9s %9.0f\n",
                qPrintable(QStringLiteral("resize %1, %2").arg(wider ? "wider" : "narrower", name)), "",
                resize.value(wider).toDouble(), "", resize.value(2).toDouble());
        const QStringList paste = figures("paste");
        std::printf("%-34s %9s %9.3f %9s %9.0f\n", qPrintable(QStringLiteral("paste, %1").arg(name)), "",
            paste.value(0).toDouble(), "", paste.value(1).toDouble());
        const QStringList erase = figures("delete");
        std::printf("%-34s %9s %9.3f %9.3f %9.0f\n", qPrintable(QStringLiteral("Select All + Delete, %1").arg(name)),
            "", erase.value(0).toDouble(), erase.value(1).toDouble(), erase.value(2).toDouble());
        std::fflush(stdout);
    }
    std::printf("edit, undo: best of three, painted; each case in a process of its own\n");
    return 0;
}

// Opening and saving large documents through the editor's own file
// operations, next to a bare Qt plain-text editor given the same text.
//
//   bench_files            run every case, print the tables
//   bench_files --line     only the table of one 100 MB line with word wrap off
//   bench_files --scan     only the table of the rows' layout at open
//   bench_files --big      also 1 GB of 80-character lines (needs about 3 GB free)
//   bench_files CASE PATH  (internal) one measurement in this process
#include "bench/benchutil.h"
#include "bench/panebench.h"
#include "pane/richedit.h"
#include "pane/rowindex.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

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
        bench::show(editor);
        QApplication::processEvents();
        seconds = bench::openTimed(editor, path);
        if (seconds < 0)
            return 1;
    } else if (what == QLatin1String("empty")) {
        RichEdit editor; // the program's pane with nothing in it: the memory baseline
        bench::show(editor);
        QApplication::processEvents();
    } else if (what == QLatin1String("keys") || what == QLatin1String("type")) {
        // Word wrap on, as at start. keys: Ctrl+End, then PgUp ten times, each
        // painted; type: one character typed at the end of the text, painted.
        RichEdit editor;
        bench::show(editor);
        if (bench::openTimed(editor, path) < 0)
            return 1;
        seconds = 1e9;
        for (int round = 0; round < 5; ++round) {
            bench::press(editor, Qt::Key_Home, Qt::ControlModifier);
            timer.start();
            if (what == QLatin1String("keys")) {
                bench::press(editor, Qt::Key_End, Qt::ControlModifier);
                for (int i = 0; i < 10; ++i)
                    bench::press(editor, Qt::Key_PageUp, Qt::NoModifier);
            } else {
                bench::press(editor, Qt::Key_End, Qt::ControlModifier);
                timer.start();
                bench::press(editor, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            }
            seconds = std::min(seconds, timer.nsecsElapsed() / 1e9);
        }
    } else if (what == QLatin1String("select")) {
        // Select All, then Shift+Up, each painted: "selectAll shiftUp growth"
        // (seconds, seconds, MiB of resident memory they added). Under X11
        // (DISPLAY set) each selection also offers the primary selection.
        RichEdit editor;
        bench::show(editor);
        if (bench::openTimed(editor, path) < 0)
            return 1;
        const auto timed = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
            QKeyEvent e(QEvent::KeyPress, key, mods);
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(&editor, &e);
            editor.viewport()->repaint();
            QApplication::processEvents();
            return t.nsecsElapsed() / 1e9;
        };
        const double before = bench::currentMiB();
        double selectAll = 1e9;
        double shiftUp = 1e9;
        for (int round = 0; round < 5; ++round) {
            timed(Qt::Key_Home, Qt::ControlModifier);
            selectAll = std::min(selectAll, timed(Qt::Key_A, Qt::ControlModifier));
            shiftUp = std::min(shiftUp, timed(Qt::Key_Up, Qt::ShiftModifier));
        }
        std::printf("%.4f %.4f %.0f\n", selectAll, shiftUp, bench::currentMiB() - before);
        return 0;
    } else if (what.startsWith(QLatin1String("line-"))) {
        // One long line with word wrap off: a key typed at its end or in its
        // middle, painted (best of five); or word wrap turned on and off again.
        RichEdit editor;
        QFont font(QStringLiteral("Courier New")); // the program's
        font.setPixelSize(13);
        editor.setFont(font);
        bench::show(editor);
        editor.setWordWrap(false);
        if (bench::openTimed(editor, path) < 0)
            return 1;
        if (what == QLatin1String("line-toggle")) {
            timer.start();
            editor.setWordWrap(true);
            editor.viewport()->repaint();
            const double on = timer.nsecsElapsed() / 1e9;
            timer.start();
            editor.setWordWrap(false);
            editor.viewport()->repaint();
            std::printf("%.3f %.3f\n", on, timer.nsecsElapsed() / 1e9);
            return 0;
        }
        if (what == QLatin1String("line-keys")) {
            // Ctrl+End, a typed character, End, Backspace, Undo and a click
            // in the middle of the pane, each painted: the worst of them
            // (each its best of three).
            const auto timed = [&](auto &&step) {
                timer.start();
                step();
                editor.viewport()->repaint();
                return timer.nsecsElapsed() / 1e9;
            };
            const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
                QKeyEvent e(QEvent::KeyPress, key, mods, text);
                QApplication::sendEvent(&editor, &e);
            };
            std::vector<double> best(6, 1e9);
            for (int round = 0; round < 3; ++round) {
                press(Qt::Key_Home, Qt::ControlModifier);
                editor.viewport()->repaint();
                const double steps[] = {
                    timed([&] { press(Qt::Key_End, Qt::ControlModifier); }),
                    timed([&] { press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }),
                    (press(Qt::Key_Home), editor.viewport()->repaint(), timed([&] { press(Qt::Key_End); })),
                    timed([&] { press(Qt::Key_Backspace); }),
                    timed([&] { press(Qt::Key_Z, Qt::ControlModifier); }),
                    timed([&] {
                        const QPointF at(editor.viewport()->width() / 2.0, 10);
                        QMouseEvent down(QEvent::MouseButtonPress, at, editor.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(editor.viewport(), &down);
                        QMouseEvent up(QEvent::MouseButtonRelease, at, editor.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                        QApplication::sendEvent(editor.viewport(), &up);
                    }),
                };
                for (size_t i = 0; i < best.size(); ++i)
                    best[i] = std::min(best[i], steps[i]);
            }
            seconds = *std::max_element(best.begin(), best.end());
            std::printf("%.6f %.0f\n", seconds, bench::peakMiB());
            return 0;
        }
        const qsizetype at = what == QLatin1String("line-end") ? editor.textLength() : editor.textLength() / 2;
        seconds = 1e9;
        for (int round = 0; round < 5; ++round)
            seconds = std::min(seconds, bench::typeAt(editor, at));
    } else if (what.startsWith(QLatin1String("scan-"))) {
        // Word wrap on: the open; word wrap turned on anew until the first
        // screen is drawn; and the whole layout pass that then goes on while
        // the user does nothing, timed on its own: "open screen rows" seconds.
        // scan-fixed in the program's font, scan-default in the pane's own.
        RichEdit editor;
        if (what == QLatin1String("scan-fixed")) {
            QFont font(QStringLiteral("Courier New"));
            font.setPixelSize(13);
            editor.setFont(font);
        }
        bench::show(editor);
        QApplication::processEvents();
        const double open = bench::openTimed(editor, path);
        if (open < 0)
            return 1;
        std::vector<double> screen;
        std::vector<double> rows;
        const Metrics metrics(editor.font(), editor.viewport(), Metrics::kPaneTabStop);
        for (int round = 0; round < 3; ++round) {
            editor.setWordWrap(false);
            timer.start();
            editor.setWordWrap(true);
            editor.viewport()->repaint();
            screen.push_back(timer.nsecsElapsed() / 1e9);
            RowIndex all;
            timer.start();
            all.reset(metrics, editor.viewport()->width() - 8, editor.store().lineCount());
            all.settle(editor.store(), 0, editor.store().lineCount());
            rows.push_back(timer.nsecsElapsed() / 1e9);
        }
        std::sort(screen.begin(), screen.end());
        std::sort(rows.begin(), rows.end());
        std::printf("%.4f %.4f %.4f\n", open, screen[1], rows[1]);
        return 0;
    } else if (what == QLatin1String("bare-open")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString text = decode(file.readAll()); // not timed: the bare editor gets text in hand
        QPlainTextEdit editor;
        bench::show(editor);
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
    std::printf("%.6f %.0f\n", seconds, bench::peakMiB());
    return 0;
}

// Word wrap off and one 100 MB line: of words; of NUL bytes; of one tab and
// then words; of words with a tab and a few control characters (which may
// take another width than the rest) every few hundred bytes.
int longLineTable(const QString &dir)
{
    std::printf("\n%-28s %12s %12s %12s %12s %12s\n", "100 MB single line", "key end ms", "key mid ms", "keys ms",
        "wrap on s", "wrap off s");
    const char *const kinds[] = {"words", "NUL bytes", "one tab, then words", "tabs and controls"};
    for (const char *kind : kinds) {
        const QString path = QDir(dir).filePath(QStringLiteral("line.txt"));
        {
            QFile f(path);
            QByteArray bytes = kind == kinds[1] ? QByteArray(100 << 20, '\0') : bench::makeDocument(100 << 20, true);
            if (kind == kinds[2])
                bytes[0] = '\t';
            if (kind == kinds[3]) {
                const char sprinkled[] = {'\t', '\0', '\x01', '\x7f', '\x1b', '\x81'};
                for (qsizetype at = 0, i = 0; at < bytes.size(); at += 331, ++i)
                    bytes[at] = sprinkled[i % std::size(sprinkled)];
            }
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
                return 1;
        }
        const auto figure = [&](const char *what) {
            return bench::runChild({QString::fromLatin1(what), path}).split(QLatin1Char(' '));
        };
        const double end = figure("line-end").value(0).toDouble();
        const double middle = figure("line-middle").value(0).toDouble();
        const double keys = figure("line-keys").value(0).toDouble();
        const QStringList toggle = figure("line-toggle");
        std::printf("%-28s %12.1f %12.1f %12.1f %12.3f %12.3f\n", kind, end * 1000, middle * 1000, keys * 1000,
            toggle.value(0).toDouble(), toggle.value(1).toDouble());
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}

// The rows' layout at open (word wrap on), for short and long lines.
int scanTable(const QString &dir)
{
    std::printf("\n%-34s %9s %9s %9s\n", "100 MB, word wrap on", "open s", "screen s", "rows s");
    const QString path = QDir(dir).filePath(QStringLiteral("scan.txt"));
    for (const bool longLines : {false, true}) {
        {
            QFile f(path);
            QByteArray bytes = bench::makeDocument(100 << 20, true);
            // Lines of about 80 characters, or of about 2000.
            for (qsizetype at = longLines ? 2000 : 78; at < bytes.size(); at += longLines ? 2000 : 80)
                bytes[at] = '\n';
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
                return 1;
        }
        for (const char *font : {"scan-fixed", "scan-default"}) {
            const QStringList figures = bench::runChild({QString::fromLatin1(font), path}).split(QLatin1Char(' '));
            const double open = figures.value(0).toDouble();
            std::printf("%-34s %9.3f %9.3f %9.3f\n",
                qPrintable(QStringLiteral("%1-char lines, %2 font")
                               .arg(longLines ? 2000 : 80)
                               .arg(font == QByteArrayView("scan-fixed") ? "fixed" : "pane's")),
                open, figures.value(1).toDouble(), figures.value(2).toDouble());
            std::fflush(stdout);
        }
    }
    QFile::remove(path);
    std::printf("screen: word wrap turned on until the first screen is drawn; rows: the whole layout pass that\n"
                "follows while the user does nothing (medians of three); fixed: the program's font; pane's: the\n"
                "pane's own default\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "floors") == 0)
        return bench::printReadFloors(QString::fromLocal8Bit(argv[2]));
    if (argc == 3) {
        if (qstrcmp(argv[1], "select") != 0 || qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return measure(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (app.arguments().contains(QStringLiteral("--line")))
        return longLineTable(dir.path());
    if (app.arguments().contains(QStringLiteral("--scan")))
        return scanTable(dir.path());
    struct Case {
        int mb;
        bool oneLine;
    };
    QList<Case> cases = {{1, false}, {20, false}, {100, false}, {20, true}};
    const bool big = app.arguments().contains(QStringLiteral("--big"));
    if (big)
        cases << Case{1024, false};
    const QString emptyPath = documentPath(dir.path(), 0, false);
    QFile(emptyPath).open(QIODevice::WriteOnly);
    const double emptyMiB
        = bench::runChild({QStringLiteral("empty"), emptyPath}).split(QLatin1Char(' ')).value(1).toDouble();
    std::printf("%-22s %8s %8s %8s %8s %8s %7s %9s %9s %7s %8s %8s %6s %8s %8s %8s %8s %8s\n", "document", "open s",
        "fresh s", "warm s", "fault s", "bare s", "ratio", "open MiB", "bare MiB", "B/byte", "save s", "write s",
        "ratio", "keys ms", "type ms", "all ms", "shUp ms", "sel MiB");
    for (const Case &c : cases) {
        const QString path = documentPath(dir.path(), c.mb, c.oneLine);
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bench::makeDocument(qint64(c.mb) << 20, c.oneLine)) < 0)
                return 1;
            bench::settle(f);
        }
        auto figures = [&](const char *what) {
            const QStringList out = bench::runChild({QString::fromLatin1(what), path}).split(QLatin1Char(' '));
            return std::pair(out.value(0).toDouble(), out.value(1).toDouble());
        };
        const auto [open, openMiB] = figures("open");
        const QStringList floors = bench::readFloors(path);
        // The bare editor needs minutes and gigabytes for 1 GB: measured up to 100 MB.
        const auto [bare, bareMiB] = c.mb <= 100 ? figures("bare-open") : std::pair(0.0, 0.0);
        const auto [keys, keysMiB] = figures("keys");
        const auto [type, typeMiB] = figures("type");
        Q_UNUSED(keysMiB);
        Q_UNUSED(typeMiB);
        const auto [save, saveMiB] = figures("save");
        const auto [write, writeMiB] = figures("write-bytes");
        Q_UNUSED(saveMiB);
        Q_UNUSED(writeMiB);
        const QStringList selecting = bench::runChild({QStringLiteral("select"), path}).split(QLatin1Char(' '));
        const QString name = QStringLiteral("%1 MB, %2").arg(c.mb).arg(c.oneLine ? "one line" : "80-char lines");
        std::printf(
            "%-22s %8.3f %8s %8s %8s %8.3f %7.2f %9.0f %9.0f %7.2f %8.3f %8.3f %6.2f %8.1f %8.1f %8.1f %8.1f %8.0f\n",
            qPrintable(name), open, qPrintable(floors.value(0)), qPrintable(floors.value(1)),
            qPrintable(floors.value(2)), bare, bare > 0 ? open / bare : 0.0, openMiB, bareMiB,
            (openMiB - emptyMiB) / std::max(c.mb, 1), save, write, save / write, keys * 1000, type * 1000,
            selecting.value(0).toDouble() * 1000, selecting.value(1).toDouble() * 1000, selecting.value(2).toDouble());
        std::fflush(stdout);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".out"));
        QFile::remove(path + QStringLiteral(".raw"));
    }
    std::printf("fresh, warm: read() of the file into fresh memory and into memory already faulted in; fault: "
                "MAP_POPULATE of its size alone\n");
    std::printf("B/byte: open's peak memory above the empty pane's (%.0f MiB), per byte of the file\n", emptyMiB);
    std::printf("all, shUp: Select All and Shift+Up, painted; sel MiB: memory they added (run under X11 to include the "
                "primary selection)\n");
    if (const int failed = longLineTable(dir.path()))
        return failed;
    return scanTable(dir.path());
}

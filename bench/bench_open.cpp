// What a user waits for when opening a large file: File > Open in the real
// main window, offscreen, the rows then laid out by the pane's own timer in
// the program's own event loop. Prints, for each document: time to the first
// screen, wall and CPU time until every row is laid out, peak and settled
// memory above the empty program, the longest the event loop went without
// handling an event meanwhile, and the floors of the same run (a read() into
// fresh memory, a memchr line count); then edits in the middle of the text.
//
//   bench_open [--big]    100 MB (and 1 GB) of 80-character lines, and 100 MB
//                         of 55-character lines in a pane 60 pixels wide

#include "app/program.h"
#include "app/shared.h"
#include "bench/benchutil.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray lines(qint64 bytes, int length)
{
    QByteArray doc;
    doc.reserve(bytes);
    const QByteArray words = "the quick brown fox jumps over the lazy dog while velnote keeps every byte safe ";
    while (doc.size() < bytes) {
        doc.append(words.left(length - 2));
        doc.append("\r\n");
    }
    doc.truncate(bytes);
    return doc;
}

// Seconds for a memchr count of the file's lines, read whole first (not timed).
double lineCountFloor(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    QElapsedTimer t;
    t.start();
    qsizetype count = 0;
    for (const char *p = bytes.constData(), *end = p + bytes.size();
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++count;
    const double seconds = t.nsecsElapsed() / 1e9;
    return count > 0 ? seconds : -1;
}

// Records the longest stretch between two events handled.
class Gaps : public QObject {
public:
    bool eventFilter(QObject *, QEvent *) override
    {
        const qint64 now = clock.nsecsElapsed();
        if (watching)
            longest = std::max(longest, now - last);
        last = now;
        return false;
    }
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    bool watching = false;
};

// One key to the pane, then the repaint it causes: milliseconds.
double keyMs(RichEdit &pane, int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&pane, &press);
    pane.viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

// A child: opens `path` through File > Open in a window whose pane is `paneWidth` wide.
int openAndLayOut(const QString &path, int paneWidth)
{
    Program program;
    velnote->resize(std::max(paneWidth, 120) + 8, 455);
    velnote->show();
    RichEdit &pane = *velnote->editpanel();
    QApplication::processEvents();
    if (paneWidth < 120) // narrower than a main window can be: the pane alone
        pane.resize(paneWidth, pane.height());
    QApplication::processEvents();
    const double emptyMiB = bench::currentMiB();

    Gaps gaps;
    gaps.clock.start();
    qApp->installEventFilter(&gaps);
    QElapsedTimer wall;
    double cpuStart = 0;
    double openCpu = 0;
    double firstScreen = -1;
    double passWall = -1;
    double cpuAtScreen = 0;
    double passCpu = -1;
    bool opened = false;
    // The file dialog answered as a user would, the open timed from its Return.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialog->selectFile(path);
        cpuStart = cpuSeconds();
        wall.start();
        static_cast<QDialog *>(dialog)->accept();
    });
    answer.start(10);
    struct FirstPaint : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && seen)
                seen();
            return false;
        }
    } paint;
    paint.seen = [&] {
        if (opened && firstScreen < 0) {
            firstScreen = wall.nsecsElapsed() / 1e9;
            cpuAtScreen = cpuSeconds();
            gaps.last = gaps.clock.nsecsElapsed();
            gaps.watching = true; // from here on the pass runs beside whatever the user does
        }
    };
    pane.viewport()->installEventFilter(&paint);
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!opened && velnote->windowTitle().contains(QFileInfo(path).fileName())) {
            opened = true;
            pane.viewport()->update();
        }
        if (opened && firstScreen >= 0 && pane.laidOut()) {
            passWall = wall.nsecsElapsed() / 1e9 - firstScreen;
            passCpu = cpuSeconds() - cpuAtScreen;
            openCpu = cpuAtScreen - cpuStart;
            gaps.watching = false;
            done.stop();
            QApplication::exit(0);
        }
    });
    done.start(5);
    QTimer::singleShot(0, [] { velnote->findChild<QAction *>(QStringLiteral("Open1"))->trigger(); });
    QApplication::exec();
    const double peakMiB = bench::peakMiB() - emptyMiB;
    const double settledMiB = bench::currentMiB() - emptyMiB;
    const double fileMiB = double(QFileInfo(path).size()) / (1 << 20);

    // Edits in the middle, once every row is laid out.
    QScrollBar *bar = pane.verticalScrollBar();
    pane.select(pane.textLength() / 2, pane.textLength() / 2);
    pane.ensureCursorVisible();
    pane.viewport()->repaint();
    QApplication::processEvents();
    const double enter = keyMs(pane, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    const double join = keyMs(pane, Qt::Key_Backspace, Qt::NoModifier);
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += QStringLiteral("a pasted line of text, one of a thousand %1\n").arg(i);
    QApplication::clipboard()->setText(thousand);
    const double paste = keyMs(pane, Qt::Key_V, Qt::ControlModifier);
    Q_UNUSED(bar);
    // Wider again, laid out again: what the rows hold now.
    pane.resize(1000, pane.height());
    QElapsedTimer widening;
    widening.start();
    while (!pane.laidOut() && widening.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double widenedMiB = bench::currentMiB() - emptyMiB;
    std::printf("%.3f %.3f %.3f %.3f %.1f %.0f %.0f %.2f %.2f %.3f %.3f %.3f %.0f\n", firstScreen, openCpu, passWall,
        passCpu, double(gaps.longest) / 1e6, peakMiB, settledMiB, peakMiB / fileMiB, settledMiB / fileMiB, enter, join,
        paste, widenedMiB);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "floors") == 0)
        return bench::printReadFloors(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "lines") == 0) {
        std::printf("%.3f\n", lineCountFloor(QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    if (argc == 4 && qstrcmp(argv[1], "open") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return openAndLayOut(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    struct Case {
        const char *name;
        int mb;
        int lineLength;
        int paneWidth;
    };
    QList<Case> cases = {{"100 MB, 80-char lines", 100, 80, 692}, {"100 MB, 55-char, 60 px", 100, 55, 60}};
    if (app.arguments().contains(QStringLiteral("--big")))
        cases << Case{"1 GB, 80-char lines", 1024, 80, 692};
    std::printf("%-24s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "document", "screen", "cpu",
        "pass s", "pass cpu", "gap ms", "peakMiB", "heldMiB", "peakB/B", "heldB/B", "fresh s", "lines s", "Enter",
        "join", "paste", "1000px");
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("doc-%1-%2.txt").arg(c.mb).arg(c.lineLength));
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(lines(qint64(c.mb) << 20, c.lineLength)) < 0)
                return 1;
            bench::settle(f);
        }
        const QStringList floors = bench::readFloors(path);
        const QString lineFloor = bench::runChild({QStringLiteral("lines"), path});
        const QStringList out
            = bench::runChild({QStringLiteral("open"), path, QString::number(c.paneWidth)}).split(QLatin1Char(' '));
        std::printf("%-24s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", c.name,
            qPrintable(out.value(0)), qPrintable(out.value(1)), qPrintable(out.value(2)), qPrintable(out.value(3)),
            qPrintable(out.value(4)), qPrintable(out.value(5)), qPrintable(out.value(6)), qPrintable(out.value(7)),
            qPrintable(out.value(8)), qPrintable(floors.value(0)), qPrintable(lineFloor), qPrintable(out.value(9)),
            qPrintable(out.value(10)), qPrintable(out.value(11)), qPrintable(out.value(12)));
        std::fflush(stdout);
        QFile::remove(path);
    }
    std::printf(
        "screen: Return in the open dialog to the first paint of the text, and its CPU; pass: from there to every row "
        "laid out, "
        "by the pane's own timer; gap: the longest the event loop handled no event while the pass ran; MiB above the "
        "empty program; fresh: read() into fresh memory; lines: memchr line count; edits in ms, in the "
        "middle of the text, once laid out; 1000px: MiB held once the pane is 1000 pixels wide and laid out again.\n");
    return 0;
}

// Find and Replace presses in large documents, the match near the end,
// through the real dialogs. A press should cost about one pass over the text.
// Then the program left idle with 100 MB loaded: processor time and wake-ups.
//
//   bench_search           20 MB and 100 MB
//   bench_search --big     also 1 GB, opened from a file (Find only; needs about 2 GB free)
#include "app/program.h"
#include "app/shared.h"
#include "bench/benchutil.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <sys/resource.h>

namespace {

template<typename F> double bestOf(int rounds, F &&work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Program program;
    RichEdit *editor = velnote->editpanel();
    findbox->findChild<QLineEdit *>(QStringLiteral("findtext"))->setText(QStringLiteral("needle"));
    replacebox->findChild<QLineEdit *>(QStringLiteral("findtext"))->setText(QStringLiteral("needle"));
    replacebox->findChild<QLineEdit *>(QStringLiteral("replacetext"))->setText(QStringLiteral("NEEDLE"));

    const bool big = app.arguments().contains(QStringLiteral("--big"));
    std::printf("%-10s %12s %12s %14s %14s\n", "document", "find ms", "replace ms", "bare copy ms", "bare find ms");
    if (big) {
        // 1 GB through the file a user opens; a bare editor cannot hold it in reasonable time.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.txt"));
        {
            QFile f(path);
            QByteArray block = bench::makeDocument(64 << 20, false);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            for (int i = 0; i < 16; ++i) {
                if (i == 15)
                    block.replace(block.size() - 200, 6, "needle");
                f.write(block);
            }
        }
        if (!editor->loadFromFile(path).ok())
            return 1;
        const double find = bestOf(3, [&] {
            editor->setSelStart(0);
            findbox->findbuttonClick();
        });
        if (editor->selText() != QLatin1String("needle"))
            return 1;
        std::printf("%-10s %12.1f\n", "1 GB", find);
        std::fflush(stdout);
    }
    for (int mb : {20, 100}) {
        QByteArray bytes = bench::makeDocument(qint64(mb) << 20, false);
        bytes.replace(bytes.size() - 200, 6, "needle");
        editor->setText(QString::fromLatin1(bytes));
        // The reference: a bare Qt plain-text editor holding the same text.
        QPlainTextEdit bare;
        bare.setPlainText(QString::fromLatin1(bytes));
        bytes.clear();

        const double find = bestOf(5, [&] {
            editor->setSelStart(0);
            findbox->findbuttonClick();
        });
        if (editor->selText() != QLatin1String("needle"))
            return 1;
        const double replace = bestOf(5, [&] {
            editor->setSelStart(0);
            replacebox->replacebuttonClick();
        });
        // What a search in the bare editor costs: one copy of its text, and one search over it.
        QString copy;
        const double copyMs = bestOf(3, [&] { copy = bare.document()->toRawText(); });
        const double indexOfMs
            = bestOf(3, [&] { (void)copy.indexOf(QLatin1String("needle"), 0, Qt::CaseInsensitive); });
        std::printf("%-10s %12.1f %12.1f %14.1f %14.1f\n", qPrintable(QStringLiteral("%1 MB").arg(mb)), find, replace,
            copyMs, indexOfMs);
        std::fflush(stdout);
    }

    // The status readout ticks ten times a second; with 100 MB loaded the idle
    // program should still use next to no processor time. Measured once the
    // caret has stopped blinking, which it does after ten seconds.
    velnote->Status1Click();
    const auto cpuSeconds = [] {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const auto wakeUps = [] { return bench::statusValue("voluntary_ctxt_switches:"); };
    const auto idleFor = [](int ms) {
        QEventLoop idle;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
    };
    idleFor(11000);
    const double before = cpuSeconds();
    const double wokenBefore = wakeUps();
    QElapsedTimer wall;
    wall.start();
    idleFor(20000);
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double idleCpu = 100.0 * (cpuSeconds() - before) / elapsed;
    const double idleWakes = (wakeUps() - wokenBefore) / elapsed;
    // The floor: a loop that only sleeps a tenth of a second at a time, no
    // event loop and no program around it.
    const double floorBefore = cpuSeconds();
    wall.restart();
    for (int i = 0; i < 200; ++i)
        ::poll(nullptr, 0, 100);
    const double floorCpu = 100.0 * (cpuSeconds() - floorBefore) / (wall.nsecsElapsed() / 1e9);
    std::printf("idle 20 s with 100 MB loaded and the readout on: %.3f %% CPU, %.1f wake-ups a second"
                " (floor, a bare 10 Hz sleep: %.3f %%)\n",
        idleCpu, idleWakes, floorCpu);
    return 0;
}

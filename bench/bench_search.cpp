// Find and Replace presses in large documents, the match near the end,
// through the real dialogs. A press should cost about one pass over the text.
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
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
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

    std::printf("%-10s %12s %12s %14s %14s\n", "document", "find ms", "replace ms", "bare copy ms", "bare find ms");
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
    // program should still use next to no processor time.
    velnote->Status1Click();
    const auto cpuSeconds = [] {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("idle with 100 MB loaded and the readout on: %.2f %% CPU\n",
        100.0 * (cpuSeconds() - before) / (wall.nsecsElapsed() / 1e9));
    return 0;
}

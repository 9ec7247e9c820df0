// Start-up: from launching the process to the main window's first paint,
// the program's windows made as at every start.
//
//   bench_startup          launch itself ten times, print the median
//   bench_startup --once   (internal) start, paint once, quit
#include "app/program.h"
#include "app/shared.h"
#include "bench/benchutil.h"
#include "mainwindow/velnote.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Quits at the main window's first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == velnote)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); // once painted
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--once") == 0) {
        QApplication app(argc, argv);
        Program program;
        FirstPaint watcher;
        velnote->installEventFilter(&watcher);
        velnote->show();
        app.exec();
        std::printf("%.0f\n", bench::peakMiB());
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::vector<double> times;
    QString memory;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        memory = bench::runChild({QStringLiteral("--once")});
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("start to first paint and exit (%s): median %.0f ms, best %.0f ms; peak memory %s MiB\n",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default platform" : qgetenv("QT_QPA_PLATFORM").constData(),
        times[times.size() / 2], times.front(), qPrintable(memory));
    return 0;
}

// Helper of tst_outofmemory: the real program, its text edited through the
// main window's menu once the process may allocate little more than it has
// (as under prlimit --as). Prints, a line each: what the error box said, and
// the text's length and first bytes after each step.
//   edit_under_limit undo|paste
#include "app/program.h"
#include "app/shared.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {
qint64 inUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

bool limitTo(rlim_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs a menu command; an error box it shows is read and closed as a user would.
QString choose(const char *item)
{
    QString said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    answer.start(10);
    velnote->findChild<QAction *>(QString::fromLatin1(item))->trigger();
    return said;
}

void report(const QString &said)
{
    const RichEdit *pane = velnote->editpanel();
    std::printf("%s|%lld|%s\n", qPrintable(said.isEmpty() ? QStringLiteral("-") : said),
        static_cast<long long>(pane->textLength()), pane->store().text(0, 6).c_str());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QByteArray what = argv[1];
    Program program;
    velnote->show();
    RichEdit *pane = velnote->editpanel();
    // 64 MB of lines, "first." at the start.
    std::string text = "first.\n";
    while (text.size() < (size_t(64) << 20))
        text += "a line of the text that matters, every byte of it, nothing to lose\n";
    pane->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    const qint64 length = pane->textLength();
    text = {};
    if (what == "undo") {
        // All but the first and the last lines deleted.
        pane->select(7, length - 100);
        choose("Delete1");
    } else {
        QApplication::clipboard()->setText(QString(32 << 20, QLatin1Char('p')));
        pane->select(0, 0);
    }
    QApplication::processEvents();
    report({});
    const qint64 before = inUse();
    // Room for a little more than there is: not for a copy of the text.
    if (!limitTo(rlim_t(before + (what == "undo" ? (16 << 20) : (40 << 20)))))
        return 3;
    report(choose(what == "undo" ? "Undo1" : "Paste1"));
    limitTo(RLIM_INFINITY);
    report(choose(what == "undo" ? "Undo1" : "Paste1"));
    return 0;
}

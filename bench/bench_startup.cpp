// Start-up: from launching the process to the main window's first paint,
// the program's windows made as at every start, next to a bare Qt window
// with the same widgets, launched in turn in the same run.
//
//   bench_startup          launch both ten times each, in turn; print their medians side by side
//   bench_startup --once   (internal) the program: start, paint once, quit
//   bench_startup --bare   (internal) the bare Qt window: start, paint once, quit
#include "app/program.h"
#include "app/shared.h"
#include "bench/benchutil.h"
#include "mainwindow/velnote.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Outside any namespace, as the resource's own start-up function is.
static void initResources()
{
    Q_INIT_RESOURCE(velnote);
}

namespace {
// The monotonic clock in nanoseconds: the same clock in parent and child.
long long now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints the time of `window`'s first paint and quits.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == m_window && m_painted == 0) {
            m_painted = now();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); // once painted
        }
        return false;
    }
    long long painted() const { return m_painted; }

private:
    QWidget *m_window;
    long long m_painted = 0;
};

QFont font(const char *family, int pixels, bool bold = false, QFont::StyleHint hint = QFont::AnyStyle)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleHint(hint);
    return f;
}

void addMenu(QWidget *into, const QStringList &items)
{
    for (const QString &item : items) {
        auto *action = new QAction(item, into);
        action->setSeparator(item == QLatin1String("-"));
        into->addAction(action);
    }
}

QWidget *bareDialog(const QString &title, QSize size)
{
    auto *dialog = new QWidget(nullptr, Qt::Dialog);
    dialog->setWindowTitle(title);
    dialog->setFixedSize(size);
    dialog->setFont(font("MS Sans Serif", 11, false, QFont::SansSerif));
    return dialog;
}

// What a plain Qt program with the same windows makes: a main window with
// the menus, a plain-text editor, a status bar, a context menu and a 100 ms
// timer, and the three windows hidden, built of the same kinds of widget.
std::vector<std::unique_ptr<QWidget>> bareWindows()
{
    auto *main = new QMainWindow;
    main->setWindowTitle(QStringLiteral("Korvex VelNote - Untitled"));
    main->setFont(font("MS Sans Serif", 11, false, QFont::SansSerif));
    auto *edit = new QPlainTextEdit(main);
    edit->setFont(font("Courier New", 13, false, QFont::TypeWriter));
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    main->setCentralWidget(edit);
    auto *status = new QStatusBar(main);
    status->addWidget(new QLabel(QStringLiteral("Done."), status), 1);
    main->setStatusBar(status);
    const QList<QStringList> menus = {
        {QStringLiteral("&File"), QStringLiteral("New"), QStringLiteral("Open..."), QStringLiteral("Save"),
            QStringLiteral("Save as..."), QStringLiteral("-"), QStringLiteral("Print..."), QStringLiteral("-"),
            QStringLiteral("Exit")},
        {QStringLiteral("&Edit"), QStringLiteral("Undo"), QStringLiteral("-"), QStringLiteral("Cut"),
            QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete"), QStringLiteral("-"),
            QStringLiteral("Find..."), QStringLiteral("Replace..."), QStringLiteral("-"), QStringLiteral("Select All"),
            QStringLiteral("Time/Date")},
        {QStringLiteral("&Format"), QStringLiteral("Word Wrap"), QStringLiteral("Font...")},
        {QStringLiteral("&View"), QStringLiteral("Status Text")},
        {QStringLiteral("&Help"), QStringLiteral("About VelNote")},
    };
    for (const QStringList &menu : menus)
        addMenu(main->menuBar()->addMenu(menu.first()), menu.mid(1));
    auto *popup = new QMenu(main);
    addMenu(popup,
        {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete"),
            QStringLiteral("-")});
    addMenu(popup->addMenu(QStringLiteral("Characters")),
        {QStringLiteral("Copyrighted"), QStringLiteral("Registered"), QStringLiteral("Trademark"), QStringLiteral("-"),
            QStringLiteral("More..")});
    addMenu(popup, {QStringLiteral("Select All")});
    auto *timer = new QTimer(main);
    QObject::connect(timer, &QTimer::timeout, status,
        [status, edit] { status->showMessage(QString::number(edit->textCursor().position())); });
    timer->start(100);
    main->resize(700, 455 + main->menuBar()->sizeHint().height());
    // Centred as the program's is: the pointer then lies over the editor in both.
    main->move(main->screen()->availableGeometry().center() - main->rect().center());

    QWidget *find = bareDialog(QStringLiteral(" Find"), QSize(390, 109));
    new QLabel(QStringLiteral("Find what :"), find);
    new QLineEdit(find);
    new QPushButton(QStringLiteral("&Find"), find);
    new QPushButton(QStringLiteral("&Cancel"), find);
    new QRadioButton(QStringLiteral("Automatic"), new QGroupBox(QStringLiteral("Direction"), find));

    QWidget *about = bareDialog(QStringLiteral(" About VelNote"), QSize(395, 375));
    (new QLabel(about))->setPixmap(QPixmap(QStringLiteral(":/images/logo.jpg")));
    new QPushButton(QStringLiteral("&OK"), about);
    auto *frame = new QGroupBox(about);
    (new QLabel(QStringLiteral("Korvex VelNote ( Open Source )"), frame))->setFont(font("Tahoma", 13, true));
    new QLabel(QStringLiteral("Version 1.0"), frame);
    (new QLabel(QStringLiteral("by the Korvex team"), frame))->setFont(font("Trebuchet MS", 11, true));
    auto *text = new QPlainTextEdit(frame);
    text->setFont(font("Trebuchet MS", 11));
    text->setPlainText(QStringLiteral("Korvex VelNote 1.0\n\nQt 6 Widgets\nThe Korvex VelNote team\nThe web log"));

    QWidget *replace = bareDialog(QStringLiteral(" Replace"), QSize(390, 109));
    new QLabel(QStringLiteral("Find what :"), replace);
    new QLabel(QStringLiteral("Replace Text :"), replace);
    new QLineEdit(replace);
    new QLineEdit(replace);
    new QPushButton(QStringLiteral("&Replace"), replace);
    new QPushButton(QStringLiteral("&Cancel"), replace);

    std::vector<std::unique_ptr<QWidget>> windows;
    for (QWidget *w : {static_cast<QWidget *>(main), find, about, replace})
        windows.emplace_back(w);
    return windows;
}

// One start in this process: the program's windows or the bare ones.
int startOnce(int argc, char *argv[], bool bare)
{
    QApplication app(argc, argv);
    std::unique_ptr<Program> program;
    std::vector<std::unique_ptr<QWidget>> windows;
    QWidget *main = nullptr;
    if (bare) {
        // The same faces on screen as the program's: without its table of
        // substitutes, "MS Sans Serif" would be the system's default face.
        substituteWindowsFonts();
        initResources();
        QIcon icon;
        for (int size : {16, 24, 32, 48, 128})
            icon.addFile(QStringLiteral(":/icons/velnote-%1.png").arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
        windows = bareWindows();
        main = windows.front().get();
    } else {
        program = std::make_unique<Program>();
        main = velnote;
    }
    FirstPaint watcher(main);
    main->show();
    app.exec();
    std::printf("%lld %.0f\n", watcher.painted(), bench::peakMiB());
    return 0;
}

struct Runs {
    std::vector<double> ms;
    QString memory;
    double median() const { return ms[ms.size() / 2]; }
};

void launch(Runs &runs, const char *mode)
{
    const long long started = now();
    const QStringList got = bench::runChild({QString::fromLatin1(mode)}).split(QLatin1Char(' '));
    runs.ms.push_back((got.value(0).toLongLong() - started) / 1e6);
    runs.memory = got.value(1);
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && (std::strcmp(argv[1], "--once") == 0 || std::strcmp(argv[1], "--bare") == 0))
        return startOnce(argc, argv, std::strcmp(argv[1], "--bare") == 0);
    QCoreApplication app(argc, argv);
    Runs program, bare;
    for (int i = 0; i < 10; ++i) {
        // In turn, so that both meet the machine in the same state.
        launch(bare, "--bare");
        launch(program, "--once");
    }
    std::sort(program.ms.begin(), program.ms.end());
    std::sort(bare.ms.begin(), bare.ms.end());
    std::printf("start to first paint (%s), medians of %zu\n",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default platform" : qgetenv("QT_QPA_PLATFORM").constData(),
        program.ms.size());
    std::printf("%-10s %9s %9s %11s\n", "", "median ms", "best ms", "peak MiB");
    std::printf(
        "%-10s %9.1f %9.1f %11s\n", "program", program.median(), program.ms.front(), qPrintable(program.memory));
    std::printf("%-10s %9.1f %9.1f %11s\n", "bare Qt", bare.median(), bare.ms.front(), qPrintable(bare.memory));
    std::printf("ratio %.2f\n", program.median() / bare.median());
    return 0;
}

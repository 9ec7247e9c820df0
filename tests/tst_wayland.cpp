// The windows under a Wayland compositor (a headless sway, started by
// tests/with-sway.sh): what the compositor shows of them, real key input,
// and an idle program that leaves placing its windows to the compositor.
#include "app/shared.h"
#include "dialogs/aboutwin.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/regional.h"
#include "support/fixture.h"
#include "support/testmain.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTest>
#include <QTime>
#include <QTimer>

namespace {

// A window as the compositor has it.
struct View {
    qint64 id = 0; // the compositor's container id, for commands
    QString title;
    bool focused = false;
    bool floating = false;
    QString workspace;
    QRect frame; // title bar and borders included
    QRect content; // the client's own surface
};

QRect rectOf(const QJsonValue &value)
{
    const QJsonObject r = value.toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
        r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

void collectViews(const QJsonObject &node, const QString &workspace, QList<View> &views)
{
    const QString type = node.value(QLatin1String("type")).toString();
    const QString inWorkspace
        = type == QLatin1String("workspace") ? node.value(QLatin1String("name")).toString() : workspace;
    if (node.value(QLatin1String("pid")).toInteger() == QCoreApplication::applicationPid()) {
        View v;
        v.id = node.value(QLatin1String("id")).toInteger();
        v.title = node.value(QLatin1String("name")).toString();
        v.focused = node.value(QLatin1String("focused")).toBool();
        v.floating = type == QLatin1String("floating_con");
        v.workspace = inWorkspace;
        // The tree gives the window's box less its title bar, and the title
        // bar apart (both on the workspace, which here starts at 0,0); the
        // client's surface sits inside the box.
        const QRect box = rectOf(node.value(QLatin1String("rect")));
        v.frame = box.united(rectOf(node.value(QLatin1String("deco_rect"))));
        v.content = rectOf(node.value(QLatin1String("window_rect"))).translated(box.topLeft());
        views << v;
    }
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), inWorkspace, views);
}

// Runs one of the compositor's tools; its standard output, or an empty one
// with `ok` false when it failed or hung. The program keeps handling its
// events meanwhile: keys typed while it is blocked get lost.
QByteArray run(const QString &tool, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(tool, args);
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000);
    const bool done = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qWarning("%s %s failed: %s", qPrintable(tool), qPrintable(args.join(QLatin1Char(' '))),
            p.readAllStandardError().constData());
    return done ? p.readAllStandardOutput() : QByteArray();
}

// This program's windows, as the compositor lists them.
QList<View> views()
{
    QList<View> found;
    collectViews(
        QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}))
            .object(),
        QString(), found);
    return found;
}

std::optional<View> view(const QString &title)
{
    for (const View &v : views())
        if (v.title == title)
            return v;
    return std::nullopt;
}

bool focused(const QString &title)
{
    const std::optional<View> v = view(title);
    return v && v->focused;
}

bool swaymsg(qint64 id, const QString &command)
{
    bool ok = false;
    run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] %2").arg(id).arg(command)}, &ok);
    return ok;
}

// Real key input through the compositor. The tool loses the first key of
// each call, so each call begins with a key that does nothing here.
bool wtype(const QStringList &keys)
{
    bool ok = false;
    run(QStringLiteral("wtype"), QStringList{QStringLiteral("-k"), QStringLiteral("Shift_L")} + keys, &ok);
    return ok;
}

QStringList ctrl(const QString &key)
{
    return {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"), key, QStringLiteral("-m"),
        QStringLiteral("ctrl")};
}

// Waits by the clock: each check starts a process, which on a busy machine
// takes longer than QTRY_*'s pause between checks.
template<typename Check> bool within(int ms, Check check)
{
    return QTest::qWaitFor(check, ms);
}

QString mainTitle()
{
    return velnote->windowTitle();
}

QString centreSaid(const View &floating, const View &main)
{
    const QPoint off = floating.frame.center() - main.frame.center();
    return QStringLiteral("%1 at %2,%3 %4x%5 is %6,%7 off the main window's centre")
        .arg(floating.title)
        .arg(floating.frame.x())
        .arg(floating.frame.y())
        .arg(floating.frame.width())
        .arg(floating.frame.height())
        .arg(off.x())
        .arg(off.y());
}

// The share of pixels in `shown` equal to those of `own`, both the same size.
double sameShare(const QImage &shown, const QImage &own)
{
    if (shown.size() != own.size() || own.isNull())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            same += shown.pixel(x, y) == own.pixel(x, y);
    return double(same) / (qint64(own.width()) * own.height());
}

// Counts the main thread's wake-ups (each time it slept and was woken) and
// the timer events each object receives, while the program is left alone.
class IdleWatch : public QObject {
public:
    struct Result {
        double seconds = 0;
        qint64 wakeUps = 0;
        QHash<QString, int> ticks; // by the receiving object's name
    };

    Result idleFor(int ms)
    {
        m_ticks.clear();
        qApp->installEventFilter(this);
        const qint64 before = wakeUps();
        QElapsedTimer clock;
        clock.start();
        QEventLoop idle;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
        Result r;
        r.wakeUps = wakeUps() - before;
        r.seconds = clock.nsecsElapsed() / 1e9;
        qApp->removeEventFilter(this);
        r.ticks = m_ticks;
        return r;
    }

    static QString describe(const Result &r)
    {
        QStringList ticks;
        for (auto it = r.ticks.begin(); it != r.ticks.end(); ++it)
            ticks << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        ticks.sort();
        return QStringLiteral("%1 wake-ups in %2 s; timer events: %3")
            .arg(r.wakeUps)
            .arg(r.seconds, 0, 'f', 2)
            .arg(ticks.join(QLatin1String(", ")));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++m_ticks[nameOf(watched)];
        return false;
    }

private:
    static QString nameOf(QObject *o)
    {
        QStringList path;
        for (; o; o = o->parent())
            path.prepend(
                o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
        return path.join(QLatin1Char('/'));
    }

    static qint64 wakeUps()
    {
        QFile status(QStringLiteral("/proc/thread-self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        static const QRegularExpression voluntary(
            QStringLiteral("^voluntary_ctxt_switches:\\s*(\\d+)$"), QRegularExpression::MultilineOption);
        return voluntary.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
    }

    QHash<QString, int> m_ticks;
};

// Waits until the main window's caret has stopped blinking (it does some
// seconds after the last key): no repaint of the editor for longer than a
// blink takes.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *w) : m_widget(w) { w->installEventFilter(this); }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool stillFor(int ms)
    {
        QElapsedTimer since;
        since.start();
        int seen = m_paints;
        return QTest::qWaitFor(
            [&] {
                if (m_paints != seen) {
                    seen = m_paints;
                    since.restart();
                }
                return since.elapsed() > ms;
            },
            60000);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_paints += event->type() == QEvent::Paint;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    int m_paints = 0;
};

// What the program says on its own (warnings and the like), from its start.
QStringList messages;
QtMessageHandler passOn = nullptr;

void noteMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages << text;
    passOn(type, context, text);
}

QWidget *openFloating(const QString &which)
{
    if (which == QLatin1String("Find")) {
        velnote->Find1Click();
        return findbox;
    }
    if (which == QLatin1String("Replace")) {
        velnote->Replace1Click();
        return replacebox;
    }
    velnote->About1Click();
    return aboutwin;
}

void addFloatingRows()
{
    QTest::addColumn<QString>("which");
    for (const char *name : {"Find", "Replace", "About"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mainWindowShowsItsCaption();
    void typedTextAndShortcutsReachTheEditor();
    void floatingWindowsOpenAboveTheMainWindow_data();
    void floatingWindowsOpenAboveTheMainWindow();
    void aboutKeepsTheMainWindowLocked();
    void idleProgramWakesOnlyForItsStatusTimer_data();
    void idleProgramWakesOnlyForItsStatusTimer();

private:
    ProgramFixture m_app;
};

void TestWayland::init()
{
    messages.clear();
    passOn = qInstallMessageHandler(noteMessage);
    m_app.start();
    QVERIFY(within(30000, [] { return focused(mainTitle()); }));
    // Keys typed before the program has taken the keyboard would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(velnote->isActiveWindow(), 30000);
}

void TestWayland::cleanup()
{
    qInstallMessageHandler(passOn);
    m_app.stop();
    // The next test starts from an empty screen.
    QVERIFY(within(30000, [] { return views().isEmpty(); }));
}

void TestWayland::mainWindowShowsItsCaption()
{
    const std::optional<View> main = view(AppCaption + QStringLiteral(" - Untitled"));
    QVERIFY2(main, qPrintable(QStringLiteral("%1 window(s), none titled as expected").arg(views().size())));
    QVERIFY(!main->floating);
    QVERIFY(main->focused);
    QCOMPARE(views().size(), 1);
}

void TestWayland::typedTextAndShortcutsReachTheEditor()
{
    RichEdit *editor = m_app.editor();
    QVERIFY(wtype({QStringLiteral("Hello, Wayland")}));
    QTRY_COMPARE_WITH_TIMEOUT(editor->text(), QStringLiteral("Hello, Wayland"), 30000);

    // Select All, then Time/Date over the selection.
    const QDate dayBefore = QDate::currentDate();
    const QTime before = QTime::currentTime();
    QVERIFY(wtype(ctrl(QStringLiteral("a")) + QStringList{QStringLiteral("-k"), QStringLiteral("F5")}));
    QVERIFY2(within(30000, [&] { return !editor->text().contains(QLatin1String("Wayland")); }),
        qPrintable(QStringLiteral("\"%1\", %2 selected").arg(editor->text()).arg(editor->selLength())));
    const QString inserted = editor->text();
    const QTime after = QTime::currentTime();
    // The clock may have turned a minute between the two readings.
    QVERIFY2(inserted == dateTimeText(dayBefore, before, QLocale())
            || inserted == dateTimeText(QDate::currentDate(), after, QLocale()),
        qPrintable(inserted));
}

void TestWayland::floatingWindowsOpenAboveTheMainWindow_data()
{
    addFloatingRows();
}

void TestWayland::floatingWindowsOpenAboveTheMainWindow()
{
    QFETCH(QString, which);
    QWidget *floating = openFloating(which);
    const QString title = floating->windowTitle();
    QVERIFY(within(30000, [&] { return focused(title); }));

    // Floating, on the main window's workspace (where floating windows
    // stay above tiled ones), and centred over the main window give or
    // take a title bar: the compositor centres by its own measure. It may
    // size the window more than once on the way.
    std::optional<View> main;
    std::optional<View> shown;
    const auto centred = [&] {
        main = view(mainTitle());
        shown = view(title);
        if (!main || !shown)
            return false;
        const QPoint off = shown->frame.center() - main->frame.center();
        return qAbs(off.x()) <= 2 && qAbs(off.y()) <= shown->frame.height() - shown->content.height();
    };
    QVERIFY2(within(30000, centred), qPrintable(main && shown ? centreSaid(*shown, *main) : QStringLiteral("gone")));
    QVERIFY(shown->floating);
    QVERIFY(!main->floating);
    QCOMPARE(shown->workspace, main->workspace);

    // What the screen shows there is the floating window's own picture.
    const QString picture = m_app.tempPath(QStringLiteral("screen.png"));
    double same = 0;
    const auto showsItsOwnPicture = [&] {
        const QImage own = floating->grab().toImage().convertToFormat(QImage::Format_RGB32);
        bool ok = false;
        run(QStringLiteral("grim"), {picture}, &ok);
        const std::optional<View> now = view(title);
        const QImage screen = ok && now ? QImage(picture).convertToFormat(QImage::Format_RGB32) : QImage();
        // A blinking caret differs; nearly all of the rest must match.
        same = now ? sameShare(screen.copy(now->content), own) : 0;
        return same > 0.95;
    };
    QVERIFY2(within(30000, showsItsOwnPicture),
        qPrintable(QStringLiteral("%1 % of the pixels there are its own").arg(100 * same)));

    // Keys go to it: Escape (which leaves these windows open), then text.
    if (auto *field = qobject_cast<QLineEdit *>(floating->focusWidget())) {
        QVERIFY(wtype({QStringLiteral("-k"), QStringLiteral("Escape"), QStringLiteral("typed")}));
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("typed"), 30000);
        QVERIFY(focused(title));
    } else {
        QCOMPARE(which, QStringLiteral("About"));
    }

    // The compositor's close (its close box) closes it, and gives the main
    // window back.
    QVERIFY(swaymsg(shown->id, QStringLiteral("kill")));
    QVERIFY(within(30000, [&] { return !view(title) && focused(mainTitle()); }));
    QTRY_VERIFY_WITH_TIMEOUT(!floating->isVisible(), 30000);
    QVERIFY(velnote->isEnabled());
    QVERIFY(wtype({QStringLiteral("back")}));
    QTRY_COMPARE_WITH_TIMEOUT(m_app.editor()->text(), QStringLiteral("back"), 30000);
}

void TestWayland::aboutKeepsTheMainWindowLocked()
{
    // Find stays usable meanwhile, and shows when keys have arrived.
    velnote->Find1Click();
    QVERIFY(within(30000, [] { return focused(findbox->windowTitle()); }));
    velnote->About1Click();
    QVERIFY(within(30000, [] { return focused(aboutwin->windowTitle()); }));
    const std::optional<View> main = view(mainTitle());
    const std::optional<View> find = view(findbox->windowTitle());
    QVERIFY(main && find);

    // Keys and a shortcut into the main window, then a key into Find: once
    // that one has arrived, the main window has had its keys.
    QVERIFY(swaymsg(main->id, QStringLiteral("focus")));
    QVERIFY(within(30000, [&] { return focused(mainTitle()); }));
    QVERIFY(wtype(QStringList{QStringLiteral("locked")} + ctrl(QStringLiteral("a"))
        + QStringList{QStringLiteral("-k"), QStringLiteral("F5")}));
    QVERIFY(swaymsg(find->id, QStringLiteral("focus")));
    QVERIFY(within(30000, [] { return focused(findbox->windowTitle()); }));
    QVERIFY(wtype({QStringLiteral("x")}));
    auto *field = findbox->findChild<QLineEdit *>(QStringLiteral("findtext"));
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("x"), 30000);
    QCOMPARE(m_app.editor()->text(), QString());
    QVERIFY(!velnote->isEnabled());
    QVERIFY(view(aboutwin->windowTitle()));
}

void TestWayland::idleProgramWakesOnlyForItsStatusTimer_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("main window") << QString();
    QTest::newRow("About") << QStringLiteral("About");
}

void TestWayland::idleProgramWakesOnlyForItsStatusTimer()
{
    QFETCH(QString, which);
    if (!which.isEmpty()) {
        QWidget *floating = openFloating(which);
        QVERIFY(within(30000, [&] { return focused(floating->windowTitle()); }));
    }
    // Left alone until the caret stops blinking.
    PaintWatch paints(m_app.editor()->viewport());
    QVERIFY(paints.stillFor(QGuiApplication::styleHints()->cursorFlashTime() + 500));

    IdleWatch watch;
    const IdleWatch::Result idle = watch.idleFor(3000);
    const QString seen = IdleWatch::describe(idle);
    // Ten ticks a second of the status timer, late ones on a busy machine,
    // and nothing else that comes back again and again.
    const int statusTicks = idle.ticks.value(QStringLiteral("velnote/timer"));
    QVERIFY2(statusTicks >= 10 && statusTicks <= 10 * idle.seconds + 1, qPrintable(seen));
    for (auto it = idle.ticks.begin(); it != idle.ticks.end(); ++it)
        QVERIFY2(it.key() == QLatin1String("velnote/timer") || it.value() <= 1, qPrintable(seen));
    // One wake-up a tick, give or take a few.
    QVERIFY2(idle.wakeUps >= statusTicks / 2 && idle.wakeUps <= statusTicks + 5, qPrintable(seen));

    // Placing the windows is the compositor's task: the program neither
    // tries nor complains. (Qt's own word that it cannot dim the locked main
    // window, and the test library's about activation, aside.)
    for (const QString &message : std::as_const(messages))
        QVERIFY2(message == QLatin1String("This plugin does not support setting window opacity")
                || message.startsWith(QLatin1String("qWaitForWindowActive was called on a platform")),
            qPrintable(message));
}

VELNOTE_TEST_MAIN_IF(TestWayland, QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
    "needs a Wayland compositor (tests/with-sway.sh)")
#include "tst_wayland.moc"

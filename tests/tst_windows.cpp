// The windows on a real X server under a window manager: frames, placement,
// stacking after real clicks, and real key input after a file dialog.
#include "dialogs/aboutwin.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/modal.h"
#include "support/testmain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {
QString offCentre(const QRect &inner, const QRect &outer)
{
    const QPoint off = inner.center() - outer.center();
    return off.manhattanLength() <= 2 ? QString() : QStringLiteral("%1,%2 off centre").arg(off.x()).arg(off.y());
}

// One X property as `xprop` prints it; empty when it is not set.
QString xprop(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), args);
    p.waitForFinished(10000);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return out.contains(QLatin1String("not found")) || out.contains(QLatin1String("no such atom")) ? QString() : out;
}

QList<WId> windowIds(const QString &printed)
{
    QList<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(printed); it.hasNext();)
        ids << it.next().captured().toULongLong(nullptr, 16);
    return ids;
}

// Waits by the clock: QTRY_* counts its pauses, and each check here starts
// a process, which on a busy machine takes longer than the pause itself.
template<typename Check> bool within(int ms, Check check)
{
    return QTest::qWaitFor(check, ms);
}

WId xid(const QWidget *w)
{
    return w->windowHandle()->winId();
}

// The frame's extents (left, right, top, bottom) as the window manager
// states them on the window itself; empty until it has framed the window.
QList<int> frameExtents(const QWidget *w)
{
    const QString printed
        = xprop({QStringLiteral("-id"), QString::number(xid(w)), QStringLiteral("_NET_FRAME_EXTENTS")});
    QList<int> extents;
    static const QRegularExpression number(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const QRegularExpressionMatch m = number.match(printed);
    for (int i = 1; m.hasMatch() && i <= 4; ++i)
        extents << m.captured(i).toInt();
    return extents;
}

bool framed(const QWidget *w)
{
    return frameExtents(w).size() == 4;
}

// The outer frame from the window manager's own figures, not Qt's idea of it.
QRect frameOf(const QWidget *w)
{
    const QList<int> e = frameExtents(w);
    return e.size() == 4 ? w->geometry().adjusted(-e[0], -e[2], e[1], e[3]) : w->geometry();
}

// Whether the window's frame stands where the program places it (main on
// the screen, the others over main) and stays there for a few checks.
bool settled(const QWidget *w)
{
    const QRect over = w == velnote ? velnote->screen()->availableGeometry() : frameOf(velnote);
    const QRect frame = frameOf(w);
    for (int i = 0; i < 3; ++i) {
        if (!offCentre(frame, over).isEmpty() || frameOf(w) != frame)
            return false;
        QTest::qWait(100);
    }
    return frameOf(w) == frame;
}

WId activeWindow()
{
    const QList<WId> ids = windowIds(xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    return ids.isEmpty() ? 0 : ids.first();
}

// Where `w` stands in the window manager's stacking order (0 at the bottom); -1 when absent.
qsizetype stackingPlace(const QWidget *w)
{
    return windowIds(xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})).indexOf(xid(w));
}

// Real input through the X server, as a user makes it; false when xdotool
// failed or hung.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A click at `local` in `w`, placed by the X server's idea of where the
// window is: Qt's may lag behind a window manager still moving it.
bool clickInto(const QWidget *w, const QPoint &local)
{
    return xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(xid(w)), QStringLiteral("--sync"),
            QString::number(local.x()), QString::number(local.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// A point of the main window's editor that no floating window covers.
QPoint uncoveredEditorPoint()
{
    return velnote->editpanel()->viewport()->mapTo(velnote, QPoint(12, 12));
}

QString activeWindowSaid(const QWidget *floating)
{
    return QStringLiteral("active 0x%1, main 0x%2, floating 0x%3, pointer %4,%5, main at %6,%7 %8x%9")
        .arg(activeWindow(), 0, 16)
        .arg(xid(velnote), 0, 16)
        .arg(xid(floating), 0, 16)
        .arg(QCursor::pos().x())
        .arg(QCursor::pos().y())
        .arg(velnote->geometry().x())
        .arg(velnote->geometry().y())
        .arg(velnote->width())
        .arg(velnote->height());
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_app.start();
        QVERIFY(within(30000, [] { return framed(velnote); }));
    }
    void cleanup() { m_app.stop(); }

    void framesAreCentred_data();
    void framesAreCentred();
    void floatingWindowsStayAboveTheMainWindow_data();
    void floatingWindowsStayAboveTheMainWindow();
    void completerListGoesWithTheFileDialog();

private:
    ProgramFixture m_app;
};

namespace {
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

void TestWindows::framesAreCentred_data()
{
    addFloatingRows();
}

void TestWindows::framesAreCentred()
{
    QFETCH(QString, which);
    const auto mainOffCentre = [] { return offCentre(frameOf(velnote), velnote->screen()->availableGeometry()); };
    QVERIFY2(within(30000, [&] { return mainOffCentre().isEmpty(); }), qPrintable(mainOffCentre()));

    QWidget *floating = openFloating(which);
    QVERIFY(within(30000, [&] { return framed(floating); }));
    const auto floatingOffCentre = [&] { return offCentre(frameOf(floating), frameOf(velnote)); };
    QVERIFY2(within(30000, [&] { return floatingOffCentre().isEmpty(); }), qPrintable(floatingOffCentre()));
}

void TestWindows::floatingWindowsStayAboveTheMainWindow_data()
{
    addFloatingRows();
}

void TestWindows::floatingWindowsStayAboveTheMainWindow()
{
    QFETCH(QString, which);
    QWidget *floating = openFloating(which);
    QVERIFY(within(30000, [&] { return framed(floating); }));
    QVERIFY(within(10000, [&] { return stackingPlace(floating) > stackingPlace(velnote); }));
    QVERIFY(within(10000, [&] { return activeWindow() == xid(floating); }));
    // The program places both windows itself, and a click while they still
    // move may be taken by the window manager for part of the move.
    QVERIFY(within(30000, [&] { return settled(velnote) && settled(floating); }));

    // A click into the main window: the window manager focuses and raises it.
    QVERIFY(clickInto(velnote, uncoveredEditorPoint()));
    if (which != QLatin1String("About")) {
        QVERIFY2(within(10000, [] { return activeWindow() == xid(velnote); }), qPrintable(activeWindowSaid(floating)));
        QTRY_VERIFY_WITH_TIMEOUT(velnote->editpanel()->hasFocus(), 10000);
    } else {
        // The locked main window may or may not take the focus; either way
        // the window manager has seen the click once the pointer is there.
        QTRY_VERIFY_WITH_TIMEOUT(velnote->geometry().contains(QCursor::pos()), 10000);
    }
    // Still above, and it stays so while the window manager settles.
    for (int i = 0; i < 10; ++i) {
        QVERIFY2(stackingPlace(floating) > stackingPlace(velnote),
            qPrintable(QStringLiteral("%1 below the main window after a click").arg(which)));
        QTest::qWait(50);
    }
    QVERIFY(floating->isVisible());
}

void TestWindows::completerListGoesWithTheFileDialog()
{
    const QString path = m_app.tempPath(QStringLiteral("typed-name.txt"));
    writeBytes(path, "content");
    QVERIFY(QTest::qWaitForWindowActive(velnote));

    ModalScript script;
    script.then([&](QWidget *dialog) {
        // Should the keys never arrive, the test fails instead of waiting for ever.
        QTimer::singleShot(60000, dialog, [dialog] { static_cast<QDialog *>(dialog)->reject(); });
        dialog->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), 30000);
        // Typed, then confirmed with Return while the completer's list shows.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), path}));
        auto *completer = dialog->findChild<QCompleter *>();
        QVERIFY(completer);
        QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), 30000);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    });
    RUN_SCRIPTED(script, m_app.choose("Open1"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("content"));

    QVERIFY(QTest::qWaitForWindowActive(velnote));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == velnote, qPrintable(w->metaObject()->className()));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("ZZ")}));
    QTRY_COMPARE_WITH_TIMEOUT(m_app.editor()->text(), QStringLiteral("ZZcontent"), 10000);
}

VELNOTE_TEST_MAIN_IF(TestWindows, QGuiApplication::platformName() == QLatin1String("xcb"),
    "needs an X server with a window manager (tests/with-window-manager.sh)")
#include "tst_windows.moc"

// The windows on a real X server under a window manager: frames, placement,
// and real key input after a file dialog.
#include "dialogs/findbox.h"
#include "mainwindow/velnote.h"
#include "platform/richedit.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {
bool hasFrame(const QWidget *w)
{
    return w->frameGeometry().top() < w->geometry().top();
}

QString offCentre(const QRect &inner, const QRect &outer)
{
    const QPoint off = inner.center() - outer.center();
    return off.manhattanLength() <= 2 ? QString() : QStringLiteral("%1,%2 off centre").arg(off.x()).arg(off.y());
}

// Real key presses through the X server, as a user makes them: `script`
// runs in a shell (with xdotool), with `text` as its $1.
void typeKeys(const QString &script, const QString &text)
{
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), text});
}
} // namespace

class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (tests/with-window-manager.sh)");
    }
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void framesAreCentred();
    void completerListGoesWithTheFileDialog();

private:
    ProgramFixture m_app;
};

void TestWindows::framesAreCentred()
{
    QTRY_VERIFY_WITH_TIMEOUT(hasFrame(velnote), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(
        offCentre(velnote->frameGeometry(), velnote->screen()->availableGeometry()), QString(), 2000);

    velnote->Find1Click();
    QVERIFY(QTest::qWaitForWindowExposed(findbox));
    QTRY_VERIFY_WITH_TIMEOUT(hasFrame(findbox), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(offCentre(findbox->frameGeometry(), velnote->frameGeometry()), QString(), 2000);
}

void TestWindows::completerListGoesWithTheFileDialog()
{
    const QString path = m_app.tempPath(QStringLiteral("typed-name.txt"));
    writeBytes(path, "content");
    QVERIFY(QTest::qWaitForWindowActive(velnote));

    ModalScript script;
    script.then([&](QWidget *dialog) {
        dialog->activateWindow();
        // Typed slowly, so the completer's list shows, then confirmed with Return.
        typeKeys(QStringLiteral("sleep 0.5; xdotool type --delay 60 \"$1\"; sleep 0.7; xdotool key Return"), path);
        // Should the keys never arrive, the test fails instead of waiting for ever.
        QTimer::singleShot(15000, dialog, [dialog] { static_cast<QDialog *>(dialog)->reject(); });
    });
    RUN_SCRIPTED(script, m_app.choose("Open1"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("content"));

    QVERIFY(QTest::qWaitForWindowActive(velnote));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == velnote, qPrintable(w->metaObject()->className()));
    typeKeys(QStringLiteral("sleep 0.5; xdotool type --delay 60 \"$1\""), QStringLiteral("ZZ"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app.editor()->text(), QStringLiteral("ZZcontent"), 5000);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"

// Start-up as a user sees it: the windows, the caption, the menus, the
// status bar, the editor filling the window, and how errors are shown.
#include "dialogs/aboutwin.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/statuspanel.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"
#include "platform/messagebox.h"
#include "pane/richedit.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>

// Checks the program as it appears right after the fixture starts it. As in the shortcut tests,
// init and cleanup run around every function and data row, so each case sees a program that has
// just started.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void firstShow();
    void onlyTheMainWindowIsShown();
    void mainMenu_data();
    void mainMenu();
    void contextMenu();
    void aboutItemHasItsPicture();
    void windowSizeAndPlace();
    void editorFillsTheClientArea_data();
    void editorFillsTheClientArea();
    void questionBoxes_data();
    void questionBoxes();
    void commandErrorShowsOneBoxAndTheProgramGoesOn_data();
    void commandErrorShowsOneBoxAndTheProgramGoesOn();

private:
    ProgramFixture m_app;
};

// Checks the state a fresh start leaves: the caption, no current file name, the application name,
// Word Wrap checked and in effect, Status Text unchecked, and the editor's font, frame, scroll
// bars and focus.
void TestStartup::firstShow()
{
    QCOMPARE(velnote->windowTitle(), QStringLiteral("Korvex VelNote - Untitled"));
    QCOMPARE(CurrentFileName, QString());
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Velnote"));
    QVERIFY(m_app.item("WordWrap1")->isChecked());
    QVERIFY(!m_app.item("Status1")->isChecked());
    QVERIFY(m_app.editor()->wordWrap());
    QVERIFY(velnote->statusBar()->isVisible());
    QCOMPARE(m_app.statusText(), QString());
    // The readout is written from the first tick on, but not shown.
    const auto *bar1 = velnote->findChild<StatusPanel *>(QStringLiteral("stat1"));
    QVERIFY(bar1);
    // The readout in panel stat1 is filled on a timer, so the compare is retried for up to 1000
    // ms. For an empty document, position, selection and length are all 0. statusText() staying
    // empty afterwards shows the readout is written but not displayed.
    QTRY_COMPARE_WITH_TIMEOUT(bar1->simpleText(), QStringLiteral(" Position : 0  |  Select : 0  |  Length : 0"), 1000);
    QCOMPARE(m_app.statusText(), QString());

    RichEdit *editor = m_app.editor();
    QCOMPARE(editor->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(editor->font().pixelSize(), 13);
    // No border, a flat one-pixel bevel: a line one pixel wide, in another colour than the page.
    QCOMPARE(editor->frameWidth(), 1);
    QCOMPARE(editor->frameShadow(), QFrame::Plain);
    // Row 0 of the grabbed editor image is the one-pixel frame line and row 1 is the page. At
    // mid-width the two must differ in colour, and row 1 must be the palette's Base colour.
    const QImage pane = editor->grab().toImage();
    QVERIFY(pane.pixelColor(editor->width() / 2, 0) != pane.pixelColor(editor->width() / 2, 1));
    QCOMPARE(pane.pixelColor(editor->width() / 2, 1), editor->palette().color(QPalette::Base));
    QCOMPARE(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(editor->hasFocus());

    QStatusBar *bar = velnote->statusBar();
    // The status bar is visible at start even though Status Text is unchecked. It is 18 pixels
    // high and carries a size grip and a tooltip.
    QCOMPARE(bar->height(), 18);
    QVERIFY(bar->isSizeGripEnabled());
    QCOMPARE(bar->toolTip(), QStringLiteral("Status Bar"));
}

// The find, about and replace dialogs exist from the start but stay hidden. The test gathers every
// visible top-level widget and compares them with a list holding only the main window, so any
// other window shown at start-up, such as a stray message box, also fails.
void TestStartup::onlyTheMainWindowIsShown()
{
    QVERIFY(findbox && aboutwin && replacebox);
    QVERIFY(!findbox->isVisible());
    QVERIFY(!aboutwin->isVisible());
    QVERIFY(!replacebox->isVisible());
    QWidgetList shown;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            shown << w;
    }
    QCOMPARE(shown, QWidgetList{velnote});
}

// Each row gives a menu's object name, its title with the & marking its Alt letter, and its items
// in order, in the form describe() builds. For a checkable item the third field is "*" in place of
// a shortcut, so a checkable item's shortcut is never compared.
void TestStartup::mainMenu_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    // name|caption|shortcut, "-" captions are separators, a trailing "*" marks a check mark
    QTest::addColumn<QStringList>("items");

    QTest::newRow("File") << "File1"
                          << "&File"
                          << QStringList{"New1|New|Ctrl+N", "Open1|Open...|Ctrl+O", "Save1|Save|Ctrl+S",
                                 "Saveas1|Save as...|", "N1|-|", "Print1|Print...|Ctrl+P", "N2|-|", "ExitA1|Exit|"};
    QTest::newRow("Edit") << "Edit1"
                          << "&Edit"
                          << QStringList{"Undo1|Undo|Ctrl+U", "Cut1|-|", "Copy1|Cut|Ctrl+X", "Copy2|Copy|Ctrl+C",
                                 "Paste1|Paste|Ctrl+V", "Delete1|Delete|Del", "N3|-|", "Find1|Find...|Ctrl+F",
                                 "Replace1|Replace...|", "N4|-|", "SelectAll1|Select All|Ctrl+A",
                                 "imeDate1|Time/Date|F5"};
    QTest::newRow("Format") << "Format1"
                            << "&Format" << QStringList{"WordWrap1|Word Wrap|*", "Font1|Font...|"};
    QTest::newRow("View") << "View1"
                          << "&View" << QStringList{"Status1|Status Text|*"};
    QTest::newRow("Help") << "Help1"
                          << "&Help" << QStringList{"About1|About VelNote|"};
}

// Turns a menu into one "name|caption|key" string per action, in menu order. A separator's caption
// becomes "-" whatever its text, and a checkable action's key field becomes "*". Otherwise the key
// is the shortcut's portable text, empty when there is none. For example, Save1 with caption Save
// and Ctrl+S gives "Save1|Save|Ctrl+S", and Saveas1 without a shortcut gives "Saveas1|Save
// as...|".
static QStringList describe(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        const QString caption = a->isSeparator() ? QStringLiteral("-") : a->text();
        const QString key = a->isCheckable() ? QStringLiteral("*") : a->shortcut().toString();
        out << a->objectName() + QLatin1Char('|') + caption + QLatin1Char('|') + key;
    }
    return out;
}

// findChild searches the whole tree under the menu bar, so the test also checks that the menu's
// own action is among the bar's actions. A menu parented to the bar but never added to it fails
// there.
void TestStartup::mainMenu()
{
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QStringList, items);
    const auto *m = velnote->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), caption);
    QVERIFY(velnote->menuBar()->actions().contains(m->menuAction()));
    QCOMPARE(describe(m), items);
}

void TestStartup::contextMenu()
{
    const auto *popup = velnote->findChild<QMenu *>(QStringLiteral("popmenu"));
    QVERIFY(popup);
    QCOMPARE(describe(popup),
        (QStringList{"Cut2|Cut|", "Copy3|Copy|", "Paste2|Paste|", "Delete2|Delete|", "N5|-|", "Characters1|Characters|",
            "SelectAll2|Select All|"}));
    const auto *chars = popup->findChild<QMenu *>(QStringLiteral("Characters1"));
    QVERIFY(chars);
    QCOMPARE(describe(chars),
        (QStringList{QString::fromUtf16(u"Heart1|Copyrighted \u00A9|"),
            QString::fromUtf16(u"Registered1|Registered \u00AE|"), QString::fromUtf16(u"rademark1|Trademark \u2122|"),
            "N6|-|", "More1|More..|"}));

    // Right-clicking the editor opens it.
    RichEdit *editor = m_app.editor();
    // The close is armed before the event is sent. If the menu is shown with a blocking call, the
    // timer closes it after 50 ms so that sendEvent returns. The connection is dropped before the
    // check, so the lambda, which refers to the local flag, can never run later.
    QTimer::singleShot(50, popup, [popup] { const_cast<QMenu *>(popup)->close(); });
    bool opened = false;
    QMetaObject::Connection c = connect(popup, &QMenu::aboutToShow, this, [&opened] { opened = true; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), editor->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(editor->viewport(), &event);
    disconnect(c);
    QVERIFY(opened);
}

void TestStartup::aboutItemHasItsPicture()
{
    const QIcon icon = m_app.item("About1")->icon();
    QVERIFY(!icon.isNull());
    // actualSize returns the largest size the icon offers that is not above the one asked for.
    // Asking for 256 by 256 and getting 32 by 32 therefore shows the picture is no larger than 32
    // pixels square.
    QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(32, 32));
    // The application icon must offer each of these five sizes; the failure message names the
    // width of the missing one.
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const QSize s : {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(128, 128)})
        QVERIFY2(sizes.contains(s), qPrintable(QStringLiteral("icon size %1").arg(s.width())));
}

// The window is 700 pixels wide and 455 high below the menu bar, centred on the screen's available
// area. The centre may be off by up to 3 pixels in x and y together, to allow for rounding. A
// window centre of 683,384 against a screen centre of 684,385 is 2 off and passes.
void TestStartup::windowSizeAndPlace()
{
    QCOMPARE(velnote->width(), 700);
    QCOMPARE(velnote->height() - velnote->menuBar()->height(), 455);
    const QPoint screenCentre = velnote->screen()->availableGeometry().center();
    const QPoint windowCentre = velnote->geometry().center();
    QVERIFY2((screenCentre - windowCentre).manhattanLength() <= 3,
        qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                       .arg(windowCentre.x())
                       .arg(windowCentre.y())
                       .arg(screenCentre.x())
                       .arg(screenCentre.y())));
}

// One size larger than the 700-pixel-wide start size and two smaller ones, down to 120 by 90.
void TestStartup::editorFillsTheClientArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(1000, 720);
    QTest::newRow("smaller") << QSize(320, 200);
    QTest::newRow("tiny") << QSize(120, 90);
}

// The effect of a resize may arrive later, so it is waited for. The window must then have exactly
// the size asked for, which fails if the window imposes a larger minimum. The editor must start
// right below the menu bar at the left edge, span the full width, and take all the height the menu
// and status bars leave. At 320 by 200, with a menu bar of 22 pixels and the 18-pixel status bar,
// that is 160 pixels.
void TestStartup::editorFillsTheClientArea()
{
    QFETCH(QSize, size);
    velnote->resize(size);
    QTRY_COMPARE(velnote->size(), size); // no minimum size of its own
    RichEdit *editor = m_app.editor();
    const int menuHeight = velnote->menuBar()->height();
    QCOMPARE(editor->mapTo(velnote, QPoint(0, 0)), QPoint(0, menuHeight));
    QCOMPARE(editor->width(), velnote->width());
    QCOMPARE(editor->height(), velnote->height() - menuHeight - velnote->statusBar()->height());
}

// Each row passes a flags value to MessageBoxA, lists the buttons the box must show, and names the
// button the script presses. The first two rows use the same flags and differ only in the button
// pressed.
void TestStartup::questionBoxes_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press");
    QTest::newRow("yes/no/cancel, yes") << 0x2033u << QStringList{"Yes", "No", "Cancel"} << int(IDYES);
    QTest::newRow("yes/no/cancel, cancel") << 0x2033u << QStringList{"Yes", "No", "Cancel"} << int(IDCANCEL);
    QTest::newRow("yes/no, no") << 0x2034u << QStringList{"Yes", "No"} << int(IDNO);
    QTest::newRow("warning, ok") << 0x2030u << QStringList{"OK"} << int(IDOK);
}

// The script presses the row's button and records in SeenBox what the box showed. MessageBoxA must
// return the ID of the pressed button and show the text, caption and warning icon. Both button
// lists are sorted, so only the set of buttons is compared, not their order on screen.
void TestStartup::questionBoxes()
{
    QFETCH(uint, flags);
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    SeenBox seen;
    ModalScript script;
    script.answer(press, &seen);
    int result = 0;
    RUN_SCRIPTED(script, result = MessageBoxA(QStringLiteral("Question?"), QStringLiteral("Caption"), flags));
    QCOMPARE(result, press);
    QCOMPARE(seen.text, QStringLiteral("Question?"));
    QCOMPARE(seen.caption, QStringLiteral("Caption"));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    seen.buttons.sort();
    buttons.sort();
    QCOMPARE(seen.buttons, buttons);
}

// Each row gives a command's error message and the text its box must show. The row names state the
// rule by character order: ')' sorts before '.', so "Bad value (42)" is shown unchanged. A letter
// or a digit sorts after '.', so such a message gets a full stop. A message already ending in '.'
// is left as it is.
void TestStartup::commandErrorShowsOneBoxAndTheProgramGoesOn_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a full stop") << "Cannot open file \"/x\". No such file or directory"
                                             << "Cannot open file \"/x\". No such file or directory.";
    QTest::newRow("full stop kept") << "Printing failed."
                                    << "Printing failed.";
    QTest::newRow("bracket sorts before the stop") << "Bad value (42)"
                                                   << "Bad value (42)";
    QTest::newRow("digit sorts after it") << "at position 5"
                                          << "at position 5.";
}

// runCommand catches the CommandError the command throws and shows one box with caption "Velnote"
// and the critical icon, which the script confirms with OK. It then returns false. completed
// starts as true, so a call that returned true fails the check. Typing into the editor afterwards
// shows that the program still takes input.
void TestStartup::commandErrorShowsOneBoxAndTheProgramGoesOn()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    SeenBox seen;
    ModalScript script;
    script.answer(IDOK, &seen);
    bool completed = true;
    RUN_SCRIPTED(script, completed = runCommand([&] { throw CommandError(message); }));
    QVERIFY(!completed);
    QCOMPARE(seen.text, shown);
    QCOMPARE(seen.caption, QStringLiteral("Velnote"));
    QCOMPARE(seen.icon, int(QMessageBox::Critical));

    // The program goes on: the next command runs.
    m_app.editor()->setFocus();
    QTest::keyClicks(m_app.editor(), QStringLiteral("still here"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("still here"));
}

// QTEST_MAIN supplies main; the moc include builds the meta-object code of the class declared in
// this file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

// The floating Find and Replace dialogs, pressed the way a user presses them.
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/messagebox.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

namespace {
// One expected outcome of a single Find press. findSequences checks that a warning box came
// exactly when selected is empty, so {"", 0} means "warning, nothing selected, caret at 0".
struct Press {
    QString selected; // what is selected afterwards; empty: the warning came
    int caret; // the selection start afterwards
};
} // namespace
// Registering QList<Press> as a metatype is what lets findSequences_data use it as a QTest column
// and findSequences read it back with QFETCH.
Q_DECLARE_METATYPE(QList<Press>)

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup()
    {
        // The fixture is stopped before the check below. A failing QVERIFY2 returns from cleanup,
        // and stopping first means the program is shut down even then.
        m_app.stop();
        // A press that opened more than its one warning fails the test it ran in.
        QVERIFY2(m_unexpected.isEmpty(), qPrintable(m_unexpected.join(QLatin1Char(';'))));
        m_unexpected.clear();
    }

    void layouts_data();
    void layouts();
    void tabOrderAndFirstFocus();
    void enterAndEscapeDoNothing();
    void placedOverTheMainWindowThenWhereLeft();
    void findSequences_data();
    void findSequences();
    void findWarnsThenSendsTheCaretHome();
    void caretMovedBetweenPresses();
    void replaceSequences_data();
    void replaceSequences();
    void replaceMovesTheCaretBeforeItsWarning();
    void replacementsAreNotUndone();
    void fieldsKeepTheirText();
    void usableWhileTheAboutWindowLocksTheMainWindow();

private:
    // The lookup is by object name anywhere under the dialog and gives null when nothing matches.
    // Callers use the result directly, so the names here must match those listed in layouts_data.
    QLineEdit *field(QWidget *dialog, const char *name) { return dialog->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(QWidget *dialog, const char *name)
    {
        return dialog->findChild<QPushButton *>(QLatin1String(name));
    }
    // Presses the button; a warning, if one comes, is answered and returned.
    SeenBox press(QWidget *dialog, const char *buttonName, int *caretDuringWarning = nullptr);
    ProgramFixture m_app;
    QStringList m_unexpected;
};

// An empty SeenBox is returned when no box opened, which is why callers treat an empty text as "no
// warning". Any window beyond the one scripted step ends up in m_unexpected, and cleanup then
// fails the test.
SeenBox TestSearch::press(QWidget *dialog, const char *buttonName, int *caretDuringWarning)
{
    SeenBox seen;
    ModalScript script;
    // This step runs while the warning is still open. Reading selStart here is how the tests tell
    // whether the caret moved before the box or only after it was closed.
    script.then([&](QWidget *w) {
        if (caretDuringWarning)
            *caretDuringWarning = m_app.editor()->selStart();
        // For a window that is not a QMessageBox, the text stays empty, but its caption and flags
        // are still recorded.
        auto *box = qobject_cast<QMessageBox *>(w);
        seen.text = box ? box->text() : QString();
        seen.caption = w->windowTitle();
        seen.flags = w->property(kMessageBoxFlagsProperty).toUInt();
        w->close();
    });
    button(dialog, buttonName)->click();
    // Events the click queued are run before the script is stopped, so a box raised from them is
    // still answered and recorded.
    QCoreApplication::processEvents();
    script.stop();
    m_unexpected += script.unexpected();
    return seen;
}

// Each part is "objectName|text|x,y,w,h". For example, "findbutton|&Find|296,8,89,25" must be a
// widget called findbutton whose text is "&Find" and whose geometry is QRect(296, 8, 89, 25). Line
// edits carry an empty middle field because layouts() reads no text from them.
void TestSearch::layouts_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    // name|kind text|x,y,w,h
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("find") << "findbox"
                          << " Find" << QSize(390, 109)
                          << QStringList{"lbl1|Find what :|8,8,52,13", "findtext||64,8,217,21",
                                 "findbutton|&Find|296,8,89,25", "cancelbutton|&Cancel|296,40,89,25",
                                 "groupdir|Direction|152,48,129,49", "upradio|Automatic|16,24,81,17"};
    QTest::newRow("replace") << "replacebox"
                             << " Replace" << QSize(394, 122)
                             << QStringList{"lbl2|Find what :|8,16,52,13", "lbl1|Replace Text :|8,48,70,13",
                                    "findtext||96,8,289,21", "replacetext||96,40,289,21",
                                    "replacebutton|&Replace|184,88,97,25", "cancelbutton|&Cancel|288,88,97,25"};
}

void TestSearch::layouts()
{
    QFETCH(QString, dialog);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(QStringList, parts);
    // Any dialog name other than "findbox" selects the Replace dialog.
    QWidget *w = dialog == QLatin1String("findbox") ? static_cast<QWidget *>(findbox) : replacebox;
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), size);
    // Minimum, maximum and current size all equal the stored size, which is what pins the dialog
    // to one size.
    QCOMPARE(w->minimumSize(), size); // not resizable
    QCOMPARE(w->maximumSize(), size);
    // Above the program's windows only: a dialog of the program, not above every other program.
    QCOMPARE(w->windowType(), Qt::Dialog);
    QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Opacity is compared on a 0–255 scale after rounding, so a stored 240 means about 0.941. The
    // rounding absorbs floating-point error.
    QCOMPARE(qRound(w->windowOpacity() * 255), 240);
    QVERIFY(!w->windowIcon().isNull());
    w->show(); // labels are fitted to their text as they are shown
    // The guard hides the dialog on every exit from this function, including the early return a
    // failed QCOMPARE makes.
    const auto hide = qScopeGuard([w] { w->hide(); });
    for (const QString &part : parts) {
        const QStringList f = part.split(QLatin1Char('|'));
        // findChild searches recursively, so upradio is found inside groupdir. geometry() is
        // relative to the parent, which is why the radio's 16,24 is measured inside its group.
        QWidget *child = w->findChild<QWidget *>(f[0]);
        QVERIFY2(child, qPrintable(f[0]));
        const QStringList g = f[2].split(QLatin1Char(','));
        const QRect stored(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
        // For labels, only the position must match exactly. The width may grow, but it must never
        // be below the stored width or below what the text needs.
        if (qobject_cast<QLabel *>(child)) { // labels grow to fit a wider substitute font
            QCOMPARE(child->pos(), stored.topLeft());
            QVERIFY(child->width() >= stored.width() && child->width() >= child->sizeHint().width());
        } else {
            QCOMPARE(child->geometry(), stored);
        }
        // Kinds matched by none of these casts, such as QLineEdit, keep an empty text, matching
        // the empty middle field. A QRadioButton is a QAbstractButton, so "upradio" is compared as
        // "Automatic".
        QString text;
        if (auto *l = qobject_cast<QLabel *>(child))
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(child))
            text = b->text();
        else if (auto *g2 = qobject_cast<QGroupBox *>(child))
            text = g2->title();
        QCOMPARE(text, f[1]);
        // No button is default or auto-default, consistent with enterAndEscapeDoNothing, where
        // Return starts no search.
        if (auto *b = qobject_cast<QPushButton *>(child))
            QVERIFY(!b->isDefault() && !b->autoDefault());
    }
    // Only the Find dialog has upradio, so this check is skipped for the Replace row.
    if (auto *radio = w->findChild<QRadioButton *>(QStringLiteral("upradio")))
        QVERIFY(radio->isChecked());
}

// Three Tab presses from the first focus record the order. Find starts in findtext, while Replace
// starts in replacetext, not in its own findtext.
void TestSearch::tabOrderAndFirstFocus()
{
    velnote->Find1Click();
    QVERIFY(waitForFocus(findbox));
    QCOMPARE(QApplication::focusWidget(), field(findbox, "findtext"));
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"findbutton", "cancelbutton", "upradio"}));
    findbox->close();

    velnote->Replace1Click();
    QVERIFY(waitForFocus(replacebox));
    QCOMPARE(QApplication::focusWidget(), field(replacebox, "replacetext"));
    order.clear();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"replacebutton", "findtext", "cancelbutton"}));
}

// The script has no steps, so a box raised by Return or Escape would not be answered. The dialog
// must stay open and the editor must stay unselected.
void TestSearch::enterAndEscapeDoNothing()
{
    m_app.editor()->setText(QStringLiteral("abc"));
    velnote->Find1Click();
    QVERIFY(waitForFocus(findbox));
    QLineEdit *text = field(findbox, "findtext");
    text->setText(QStringLiteral("b"));
    ModalScript none;
    RUN_SCRIPTED(none, {
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClick(text, Qt::Key_Escape);
    });
    QVERIFY(findbox->isVisible());
    QCOMPARE(m_app.editor()->selText(), QString()); // no search ran
}

// The first opening is centred on the main window, allowing 4 pixels of Manhattan distance. A
// later opening keeps the position the user left instead of re-centring.
void TestSearch::placedOverTheMainWindowThenWhereLeft()
{
    velnote->Find1Click();
    const QPoint centre = velnote->frameGeometry().center();
    QVERIFY((findbox->frameGeometry().center() - centre).manhattanLength() <= 4);
    findbox->move(findbox->pos() + QPoint(60, 40));
    const QPoint left = findbox->pos();
    findbox->close();
    velnote->Find1Click();
    QCOMPARE(findbox->pos(), left);
}

// Matching ignores case. In "ab..Ab..aB.." with "AB", presses select at 0, 4 and 8, then warn with
// the caret at 0, then start over at 0. In "on later lines" the positions count "\r\n" as one:
// "first" (5) + 1 + "second" (6) + 1 + "the " (4) = 17 for NEEDLE, and 17 + 11 + 1 = 29 for the
// last needle.
void TestSearch::findSequences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<Press>>("presses");

    const QString three = QStringLiteral("ab..Ab..aB..");
    QTest::newRow("three occurrences, case ignored")
        << three << "AB" << QList<Press>{{"ab", 0}, {"Ab", 4}, {"aB", 8}, {"", 0}, {"ab", 0}};
    QTest::newRow("empty search text") << three << "" << QList<Press>{{"", 0}, {"", 0}};
    QTest::newRow("longer than the text") << "ab"
                                          << "abc" << QList<Press>{{"", 0}};
    QTest::newRow("on later lines") << "first\r\nsecond\nthe NEEDLE here\nneedle"
                                    << "needle" << QList<Press>{{"NEEDLE", 17}, {"needle", 29}, {"", 0}};
    QTest::newRow("inside words") << "haystack"
                                  << "YST" << QList<Press>{{"yst", 2}};
}

void TestSearch::findSequences()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QList<Press>, presses);
    m_app.editor()->setText(text);
    // The caret is put at 3 before Find opens, so the QCOMPARE below shows that opening Find sends
    // it to 0.
    m_app.editor()->setSelStart(3);
    m_app.choose("Find1");
    QVERIFY(findbox->isVisible());
    QCOMPARE(m_app.editor()->selStart(), 0);
    field(findbox, "findtext")->setText(search);
    for (const Press &p : presses) {
        const SeenBox warning = press(findbox, "findbutton");
        QCOMPARE(m_app.editor()->selText(), p.selected);
        QCOMPARE(m_app.editor()->selStart(), p.caret);
        // A warning must come exactly when the press leaves nothing selected.
        QCOMPARE(warning.text.isEmpty(), !p.selected.isEmpty());
    }
}

// Here Find is opened before the caret is set to 3, so the reset done on opening does not hide the
// case of a match lying before the caret.
void TestSearch::findWarnsThenSendsTheCaretHome()
{
    // A match before the caret is not found until the caret is back at 0.
    m_app.editor()->setText(QStringLiteral("ab cd"));
    m_app.choose("Find1");
    m_app.editor()->setSelStart(3);
    field(findbox, "findtext")->setText(QStringLiteral("ab"));
    int caretDuring = -2;
    const SeenBox warning = press(findbox, "findbutton", &caretDuring);
    QCOMPARE(warning.text, QStringLiteral("Cannot Find Entered Text."));
    QCOMPARE(warning.caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(warning.flags, 0x2030u);
    QCOMPARE(m_app.editor()->selLength(), 0);
    QVERIFY(caretDuring != 0); // home only once the warning is closed
    QCOMPARE(m_app.editor()->selStart(), 0);
    press(findbox, "findbutton");
    QCOMPARE(m_app.editor()->selText(), QStringLiteral("ab"));
}

// "x" occurs at 0, 3, 6 and 9. With the caret moved to 7, the next press selects 9, not 3, so a
// search begins at the current caret rather than after the last match.
void TestSearch::caretMovedBetweenPresses()
{
    m_app.editor()->setText(QStringLiteral("x1 x2 x3 x4"));
    m_app.choose("Find1");
    field(findbox, "findtext")->setText(QStringLiteral("x"));
    press(findbox, "findbutton");
    QCOMPARE(m_app.editor()->selStart(), 0);
    m_app.editor()->setSelStart(7); // the user clicks into the text
    press(findbox, "findbutton");
    QCOMPARE(m_app.editor()->selStart(), 9);
}

// The caret ends right after each inserted text, as replacementsAreNotUndone shows. So "ab ab" →
// "abab ab" (caret 4) → "abab abab" (caret 9). The third press warns and sends the caret home, and
// the fourth gives "ababab abab". Likewise "concat" is never matched again, because the search
// resumes after it.
void TestSearch::replaceSequences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("warnings");

    QTest::newRow("empty replacement deletes one per press") << "a-b-c"
                                                             << "-"
                                                             << "" << 1 << "ab-c" << 0;
    QTest::newRow("until nothing is left") << "a-b-c"
                                           << "-"
                                           << "" << 3 << "abc" << 1;
    QTest::newRow("replacement holding the search text") << "cat cat"
                                                         << "CAT"
                                                         << "concat" << 3 << "concat concat" << 1;
    QTest::newRow("starts over after the warning") << "ab ab"
                                                   << "ab"
                                                   << "abab" << 4 << "ababab abab" << 1;
    QTest::newRow("across lines") << "one\ntwo\nthree"
                                  << "TWO"
                                  << "2" << 1 << "one\n2\nthree" << 0;
    QTest::newRow("empty search text") << "text"
                                       << ""
                                       << "x" << 1 << "text" << 1;
}

// Every box counted is checked for the same text and flags. The final text and the number of
// warnings must both match the row.
void TestSearch::replaceSequences()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(int, presses);
    QFETCH(QString, result);
    QFETCH(int, warnings);
    m_app.editor()->setText(text);
    m_app.editor()->setSelStart(int(text.size())); // the command searches from the top anyway
    m_app.choose("Replace1");
    QVERIFY(replacebox->isVisible());
    field(replacebox, "findtext")->setText(search);
    field(replacebox, "replacetext")->setText(replacement);
    int seen = 0;
    for (int i = 0; i < presses; ++i) {
        const SeenBox warning = press(replacebox, "replacebutton");
        if (!warning.text.isEmpty()) {
            ++seen;
            QCOMPARE(warning.text, QStringLiteral("Cannot Find/Replace Entered Text."));
            QCOMPARE(warning.flags, 0x2030u);
        }
    }
    QCOMPARE(m_app.editor()->text(), result);
    QCOMPARE(seen, warnings);
}

// Unlike Find, Replace moves the caret to 0 while its warning is still open: caretDuring is read
// inside the box.
void TestSearch::replaceMovesTheCaretBeforeItsWarning()
{
    m_app.editor()->setText(QStringLiteral("nothing here"));
    m_app.choose("Replace1");
    m_app.editor()->setSelStart(5);
    field(replacebox, "findtext")->setText(QStringLiteral("zzz"));
    int caretDuring = -1;
    press(replacebox, "replacebutton", &caretDuring);
    QCOMPARE(caretDuring, 0);
    QCOMPARE(m_app.editor()->selStart(), 0);
}

// The text is typed with key clicks so that it goes through the editor's own input, giving Undo
// something to act on. After the replacement, Undo leaves "blue fish" in place.
void TestSearch::replacementsAreNotUndone()
{
    RichEdit *editor = m_app.editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("red fish"));
    m_app.choose("Replace1");
    field(replacebox, "findtext")->setText(QStringLiteral("red"));
    field(replacebox, "replacetext")->setText(QStringLiteral("blue"));
    press(replacebox, "replacebutton");
    QCOMPARE(editor->text(), QStringLiteral("blue fish"));
    QCOMPARE(editor->selStart(), 4); // right after the inserted text
    m_app.choose("Undo1");
    QCOMPARE(editor->text(), QStringLiteral("blue fish"));
}

// Cancel and the close box both only hide the dialogs, so their fields keep their text. Each
// dialog has its own findtext, and the two values stay separate.
void TestSearch::fieldsKeepTheirText()
{
    m_app.choose("Find1");
    field(findbox, "findtext")->setText(QStringLiteral("kept"));
    button(findbox, "cancelbutton")->click();
    QVERIFY(!findbox->isVisible());
    m_app.choose("Replace1");
    field(replacebox, "findtext")->setText(QStringLiteral("own field"));
    replacebox->close(); // the close box only hides it too
    m_app.choose("Find1");
    m_app.choose("Replace1");
    QCOMPARE(field(findbox, "findtext")->text(), QStringLiteral("kept"));
    QCOMPARE(field(replacebox, "findtext")->text(), QStringLiteral("own field"));
}

// While About is open the main window is disabled, yet both dialogs stay enabled. A find ("IT"
// selects "it" at 5) and a replacement still reach the editor.
void TestSearch::usableWhileTheAboutWindowLocksTheMainWindow()
{
    m_app.editor()->setText(QStringLiteral("find it, replace it"));
    m_app.choose("Find1");
    m_app.choose("Replace1");
    m_app.choose("About1");
    QVERIFY(!velnote->isEnabled());
    QVERIFY(findbox->isEnabled() && replacebox->isEnabled());

    field(findbox, "findtext")->setText(QStringLiteral("IT"));
    press(findbox, "findbutton");
    QCOMPARE(m_app.editor()->selText(), QStringLiteral("it"));
    field(replacebox, "findtext")->setText(QStringLiteral("replace"));
    field(replacebox, "replacetext")->setText(QStringLiteral("swap"));
    press(replacebox, "replacebutton");
    QCOMPARE(m_app.editor()->text(), QStringLiteral("find it, swap it"));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"

// Which keys reach the main menu and which stay with the focused field.
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "platform/messagebox.h"
#include "pane/richedit.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

class TestShortcuts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after every test function and every data row. Each
    // case therefore starts with a freshly started program, and no open dialog, disabled window or
    // document text carries over from another case.
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void menuKeysWinInTheEditor_data();
    void menuKeysWinInTheEditor();
    void deleteRemovesTheSelectionOnly();
    void editorKeepsItsOwnKeys();
    void altLetterOpensItsMenuFromTheEditor();
    void fieldKeepsClipboardKeys_data();
    void fieldKeepsClipboardKeys();
    void otherMenuKeysWorkFromAField_data();
    void otherMenuKeysWorkFromAField();
    void noMenuKeyInAModalBox();
    void noMenuKeyWhileTheMainWindowIsDisabled();

private:
    QLineEdit *focusFindField(QWidget *dialog);
    // The running program under test: editor() gives its editor, item() gives a menu action looked
    // up by object name, and choose() picks a menu item by the same kind of name.
    ProgramFixture m_app;
};

// Shows and activates the dialog, puts the keyboard focus in its line edit named "findtext", and
// returns that field. It returns null when waitForFocus reports the dialog never got the focus.
// Callers QVERIFY the result, so a case stops before sending keys to a window that would not
// receive them. The dialog is shown and activated before setFocus so the focus lands in a visible,
// active window.
QLineEdit *TestShortcuts::focusFindField(QWidget *dialog)
{
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("findtext"));
    dialog->show();
    dialog->activateWindow();
    field->setFocus();
    if (!waitForFocus(dialog))
        return nullptr;
    return field;
}

// Each row pairs a key with the object name of the one action it must trigger, and with the number
// of modal boxes or dialogs that command opens, which the script cancels in turn. Object names are
// used as they stand. Ctrl+X belongs to the item named Copy1, whose caption is Cut in the startup
// test's menu table, and Ctrl+U belongs to Undo1.
void TestShortcuts::menuKeysWinInTheEditor_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("modals"); // boxes or dialogs the command opens, to be cancelled

    QTest::newRow("Ctrl+N") << (Qt::CTRL | Qt::Key_N) << "New1" << 1;
    QTest::newRow("Ctrl+O") << (Qt::CTRL | Qt::Key_O) << "Open1" << 2;
    QTest::newRow("Ctrl+S") << (Qt::CTRL | Qt::Key_S) << "Save1" << 1;
    QTest::newRow("Ctrl+P") << (Qt::CTRL | Qt::Key_P) << "Print1" << 1;
    QTest::newRow("Ctrl+U") << (Qt::CTRL | Qt::Key_U) << "Undo1" << 0;
    QTest::newRow("Ctrl+X") << (Qt::CTRL | Qt::Key_X) << "Copy1" << 0;
    QTest::newRow("Ctrl+C") << (Qt::CTRL | Qt::Key_C) << "Copy2" << 0;
    QTest::newRow("Ctrl+V") << (Qt::CTRL | Qt::Key_V) << "Paste1" << 0;
    QTest::newRow("Del") << QKeyCombination(Qt::Key_Delete) << "Delete1" << 0;
    QTest::newRow("Ctrl+F") << (Qt::CTRL | Qt::Key_F) << "Find1" << 0;
    QTest::newRow("Ctrl+A") << (Qt::CTRL | Qt::Key_A) << "SelectAll1" << 0;
    QTest::newRow("F5") << QKeyCombination(Qt::Key_F5) << "imeDate1" << 0;
}

// With the editor focused and holding text, the key must fire its own action exactly once and no
// other action of the main window. Separators are left out because they never trigger. A shortcut
// shared by two actions fails the second count, and one the editor swallowed fails the first.
void TestShortcuts::menuKeysWinInTheEditor()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QString, item);
    QFETCH(int, modals);
    RichEdit *editor = m_app.editor();
    editor->setText(QStringLiteral("some text"));
    editor->setFocus();
    // item() takes a C string, as the literal names passed to it elsewhere show, hence the
    // conversion of the fetched name.
    QSignalSpy triggered(m_app.item(item.toLatin1().constData()), &QAction::triggered);
    QList<QSignalSpy *> others;
    // One spy per other action, made before the key is sent so any trigger is recorded; each spy
    // is deleted after its count is checked.
    for (QAction *a : velnote->findChildren<QAction *>()) {
        if (a->objectName() != item && !a->isSeparator())
            others << new QSignalSpy(a, &QAction::triggered);
    }

    // The script cancels as many modal windows as the row names, so the command returns and the
    // key click inside RUN_SCRIPTED does not stay blocked on a dialog.
    ModalScript script;
    for (int i = 0; i < modals; ++i)
        script.cancelDialog();
    RUN_SCRIPTED(script, QTest::keyClick(editor, key.key(), key.keyboardModifiers()));
    QCOMPARE(triggered.count(), 1);
    for (QSignalSpy *spy : others) {
        QCOMPARE(spy->count(), 0);
        delete spy;
    }
}

// Delete removes only a selection. With the caret at 2 and nothing selected, "abcdef" stays whole,
// so the key does not fall back to removing the character after the caret. With two characters
// selected from position 2, "cd" goes and "abef" remains.
void TestShortcuts::deleteRemovesTheSelectionOnly()
{
    RichEdit *editor = m_app.editor();
    editor->setText(QStringLiteral("abcdef"));
    editor->setFocus();
    editor->setSelStart(2);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("abcdef"));

    editor->setSelLength(2);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("abef"));
}

// Keys the editor handles itself must not reach the menu. Typing "abcd" and then Backspace gives
// "abc". Ctrl+Z undoes the Backspace inside the editor, while the menu's Undo item, which answers
// to Ctrl+U, is never triggered. Shift+Delete then cuts the selected "x" of "xyz", leaving "yz",
// without triggering the menu's cut item Copy1 or Delete1.
void TestShortcuts::editorKeepsItsOwnKeys()
{
    RichEdit *editor = m_app.editor();
    editor->setFocus();
    QSignalSpy undo(m_app.item("Undo1"), &QAction::triggered);
    QSignalSpy cut(m_app.item("Copy1"), &QAction::triggered);
    QSignalSpy del(m_app.item("Delete1"), &QAction::triggered);

    QTest::keyClicks(editor, QStringLiteral("abcd"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->text(), QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); // takes back the Backspace
    QCOMPARE(editor->text(), QStringLiteral("abcd"));
    QCOMPARE(undo.count(), 0);

    editor->setText(QStringLiteral("xyz"));
    editor->setSelStart(0);
    editor->setSelLength(1);
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(editor->text(), QStringLiteral("yz"));
    QCOMPARE(cut.count(), 0);
    QCOMPARE(del.count(), 0);
}

// The same clipboard checks run in the find box and in the replace box; each row names its dialog
// by the global object it uses.
void TestShortcuts::fieldKeepsClipboardKeys_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("find") << "findbox";
    QTest::newRow("replace") << "replacebox";
}

// In a dialog's text field, the clipboard keys and Delete act on the field. The document holds
// "document" with "doc" selected, and the clipboard holds "CLIP". Ctrl+V puts "CLIP" in the field,
// Ctrl+A selects it, Ctrl+C copies it back and Delete clears the still-selected text. Ctrl+X then
// cuts "cut me" onto the clipboard. Had any of these keys reached the menu, the editor's text or
// selection would have changed.
void TestShortcuts::fieldKeepsClipboardKeys()
{
    QFETCH(QString, dialog);
    // The cast gives both branches of the conditional the type QWidget *.
    QWidget *window = dialog == QLatin1String("findbox") ? static_cast<QWidget *>(findbox) : replacebox;
    RichEdit *editor = m_app.editor();
    editor->setText(QStringLiteral("document"));
    editor->setSelStart(0);
    editor->setSelLength(3);
    QApplication::clipboard()->setText(QStringLiteral("CLIP"));

    QLineEdit *field = focusFindField(window);
    QVERIFY(field);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("CLIP"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("CLIP"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), QString());
    field->setText(QStringLiteral("cut me"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cut me"));

    // The document and its selection were never touched.
    QCOMPARE(editor->text(), QStringLiteral("document"));
    QCOMPARE(editor->selText(), QStringLiteral("doc"));
}

// Menu keys that a line edit does not use itself stay with the menu. Here the document is left as
// the program started it. New and Open are cancelled one box fewer than in the editor table, where
// the editor was given text before the key.
void TestShortcuts::otherMenuKeysWorkFromAField_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("modals");
    QTest::newRow("Ctrl+F") << (Qt::CTRL | Qt::Key_F) << "Find1" << 0;
    QTest::newRow("F5") << QKeyCombination(Qt::Key_F5) << "imeDate1" << 0;
    QTest::newRow("Ctrl+S") << (Qt::CTRL | Qt::Key_S) << "Save1" << 1;
    QTest::newRow("Ctrl+N") << (Qt::CTRL | Qt::Key_N) << "New1" << 0;
    QTest::newRow("Ctrl+O") << (Qt::CTRL | Qt::Key_O) << "Open1" << 1;
    QTest::newRow("Ctrl+P") << (Qt::CTRL | Qt::Key_P) << "Print1" << 1;
    QTest::newRow("Ctrl+U") << (Qt::CTRL | Qt::Key_U) << "Undo1" << 0;
}

// From the focused find field, the key must trigger its item once. The field's text must stay
// "typed", so the key was neither eaten by the field nor turned into an edit of it.
void TestShortcuts::otherMenuKeysWorkFromAField()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QString, item);
    QFETCH(int, modals);
    QLineEdit *field = focusFindField(findbox);
    QVERIFY(field);
    field->setText(QStringLiteral("typed"));
    QSignalSpy triggered(m_app.item(item.toLatin1().constData()), &QAction::triggered);
    ModalScript script;
    for (int i = 0; i < modals; ++i)
        script.cancelDialog();
    RUN_SCRIPTED(script, QTest::keyClick(field, key.key(), key.keyboardModifiers()));
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(field->text(), QStringLiteral("typed"));
}

// Keys sent to a modal box must not reach the main menu. Choosing New on a document holding text
// opens a box, which the script hands to the callback. Ctrl+S and F5 are sent to it, then it is
// rejected. Neither Save1 nor imeDate1 fires, and the document still reads "text" because the box
// was rejected rather than answered.
void TestShortcuts::noMenuKeyInAModalBox()
{
    m_app.editor()->setText(QStringLiteral("text"));
    QSignalSpy save(m_app.item("Save1"), &QAction::triggered);
    QSignalSpy date(m_app.item("imeDate1"), &QAction::triggered);
    ModalScript script;
    script.then([](QWidget *box) {
        QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_F5);
        static_cast<QDialog *>(box)->reject();
    });
    RUN_SCRIPTED(script, m_app.choose("New1")); // its save-changes question
    QCOMPARE(save.count(), 0);
    QCOMPARE(date.count(), 0);
    QCOMPARE(m_app.editor()->text(), QStringLiteral("text"));
}

// With the main window disabled, menu keys pressed in the find field trigger nothing, while the
// field itself stays enabled. The window is enabled again at the end; if a check fails first,
// cleanup stops the program anyway.
void TestShortcuts::noMenuKeyWhileTheMainWindowIsDisabled()
{
    QLineEdit *field = focusFindField(findbox);
    QVERIFY(field);
    velnote->setEnabled(false);
    QSignalSpy save(m_app.item("Save1"), &QAction::triggered);
    QSignalSpy date(m_app.item("imeDate1"), &QAction::triggered);
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_F5);
    QCOMPARE(save.count(), 0);
    QCOMPARE(date.count(), 0);
    QVERIFY(field->isEnabled()); // the dialog itself stays usable
    velnote->setEnabled(true);
}

// Alt+F in the editor opens the File menu, whose title "&File" carries that letter as its
// mnemonic. QTRY_VERIFY polls until the popup is visible. The editor must still be empty
// afterwards, so the letter was not typed into the text.
void TestShortcuts::altLetterOpensItsMenuFromTheEditor()
{
    m_app.editor()->setFocus();
    auto *file = velnote->menuBar()->findChild<QMenu *>(QStringLiteral("File1"));
    QVERIFY(file);
    QTest::keyClick(m_app.editor(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    file->close();
    QCOMPARE(m_app.editor()->text(), QString()); // nothing typed
}

// QTEST_MAIN supplies main with a QApplication. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"

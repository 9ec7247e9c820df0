// Word wrap, the font command and the status readout.
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QScrollBar>
#include <QTest>

namespace {
// The readout for an empty editor, with nothing selected: it is expected as soon as the status bar
// is turned on, before any text is set.
const QString kEmptyReadout = QStringLiteral(" Position : 0  |  Select : 0  |  Length : 0");
}

// init and cleanup wrap every test slot, so each test runs against a freshly started program and
// leaves it stopped.
class TestView : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void wordWrapFlipsAndKeepsTheText();
    void wordWrapStartsTheViewAfresh();
    void fontTakesColourHeightAndStyleOnly();
    void cancelledFontDialogChangesNothing();
    void statusReadout();

private:
    // Answers the font dialog: picks the font and the colour and confirms,
    // or cancels when `confirm` is false. Reports the font it started from.
    ModalScript &answerFont(
        ModalScript &script, const QFont &font, const QString &colour, bool confirm, QFont *startedFrom = nullptr);
    ProgramFixture m_app;
};

// Queues one step on the script, run later on the modal's top widget, which is why everything is
// captured by value. If the widget is not a QDialog, or lacks the embedded QFontDialog or the
// "fontColor" combo, it just closes the window, and the test's own comparisons then fail instead
// of hanging.
ModalScript &TestView::answerFont(
    ModalScript &script, const QFont &font, const QString &colour, bool confirm, QFont *startedFrom)
{
    return script.then([=](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        auto *chooser = w->findChild<QFontDialog *>();
        auto *colours = w->findChild<QComboBox *>(QStringLiteral("fontColor"));
        if (!dialog || !chooser || !colours) {
            w->close();
            return;
        }
        // Read before setCurrentFont, so it holds the font the dialog opened with.
        if (startedFrom)
            *startedFrom = chooser->currentFont();
        chooser->setCurrentFont(font);
        // An unknown colour name makes findText return -1, which leaves the combo with no
        // selection.
        colours->setCurrentIndex(colours->findText(colour));
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
}

void TestView::wordWrapFlipsAndKeepsTheText()
{
    RichEdit *editor = m_app.editor();
    // 40 copies of a 12-character phrase make one 480-character line, meant to outgrow the
    // editor's width once wrapping is off.
    const QString text = QStringLiteral("a long line ").repeated(40) + QStringLiteral("\nsecond");
    editor->setText(text);
    QAction *item = m_app.item("WordWrap1");
    // Wrapping starts on, so the first choice turns it off and the second turns it back on.
    m_app.choose("WordWrap1");
    QVERIFY(!item->isChecked());
    QVERIFY(!editor->wordWrap());
    QVERIFY(editor->horizontalScrollBar()->maximum() > 0); // a long line now scrolls sideways
    m_app.choose("WordWrap1");
    QVERIFY(item->isChecked());
    QVERIFY(editor->wordWrap());
    QCOMPARE(editor->text(), text);
}

void TestView::wordWrapStartsTheViewAfresh()
{
    // The caret and the scroll position are not carried over.
    RichEdit *editor = m_app.editor();
    // 300 lines of 13 characters make 3900 characters. Offset 3000 lies about 230 lines down, far
    // enough that the editor scrolls (checked next).
    editor->setText(QStringLiteral("line of text\n").repeated(300));
    editor->setSelStart(3000);
    editor->setSelLength(20);
    QVERIFY(editor->verticalScrollBar()->value() > 0);
    // The two passes cover turning wrapping off and then on. Each pass moves the caret away again,
    // so the reset on the next flip can be seen.
    for (int flip = 0; flip < 2; ++flip) {
        m_app.choose("WordWrap1");
        QCOMPARE(editor->selStart(), 0);
        QCOMPARE(editor->selLength(), 0);
        QCOMPARE(editor->verticalScrollBar()->value(), 0);
        QCOMPARE(editor->horizontalScrollBar()->value(), 0);
        editor->setSelStart(3500);
        editor->setSelLength(5);
    }
}

void TestView::fontTakesColourHeightAndStyleOnly()
{
    // The family is given only to be ignored: the editor must stay Courier New.
    QFont chosen(QStringLiteral("Liberation Serif")); // has bold italic, and the scripts install it
    chosen.setPointSize(14);
    chosen.setBold(true);
    chosen.setItalic(true);
    ModalScript script;
    answerFont(script, chosen, QStringLiteral("Red"), true);
    RUN_SCRIPTED(script, m_app.choose("Font1"));

    const QFont font = m_app.editor()->font();
    QCOMPARE(font.family(), QStringLiteral("Courier New"));
    // 14 pt × 96 / 72 = 18.67 px, which rounds to 19.
    QCOMPARE(font.pixelSize(), 19); // 14 points on a 96 dpi screen
    QVERIFY(font.bold());
    QVERIFY(font.italic());
    QVERIFY(!font.underline());
    QCOMPARE(m_app.editor()->palette().color(QPalette::Text), QColor(Qt::red));

    // The next time the dialog starts from what was confirmed, not from the editor.
    QFont startedFrom;
    ModalScript again;
    // This time the dialog is cancelled, so only the font it opened with is captured.
    answerFont(again, chosen, QStringLiteral("Red"), false, &startedFrom);
    RUN_SCRIPTED(again, m_app.choose("Font1"));
    QCOMPARE(startedFrom.pointSize(), 14);
    QVERIFY(startedFrom.bold());
}

void TestView::cancelledFontDialogChangesNothing()
{
    const QFont before = m_app.editor()->font();
    const QColor colour = m_app.editor()->palette().color(QPalette::Text);
    QFont big;
    big.setPointSize(30);
    big.setBold(true);
    ModalScript script;
    answerFont(script, big, QStringLiteral("Blue"), false);
    RUN_SCRIPTED(script, m_app.choose("Font1"));
    QCOMPARE(m_app.editor()->font(), before);
    // Pins the editor's starting pixel size, so an unchanged but already altered font cannot pass.
    QCOMPARE(m_app.editor()->font().pixelSize(), 13);
    QCOMPARE(m_app.editor()->palette().color(QPalette::Text), colour);
}

void TestView::statusReadout()
{
    QCOMPARE(m_app.statusText(), QString());
    m_app.choose("Status1");
    QVERIFY(m_app.item("Status1")->isChecked());
    QCOMPARE(m_app.statusText(), kEmptyReadout); // never the layout's "Done."

    m_app.editor()->setText(QStringLiteral("0123456789\nabc"));
    m_app.editor()->setSelStart(5);
    m_app.editor()->setSelLength(3);
    // The position is selStart (5) and the selection is selLength (3). The length counts 10
    // digits, the newline and "abc", 14 in all. The readout may lag the edit, so it is polled for
    // up to a second.
    QTRY_COMPARE_WITH_TIMEOUT(m_app.statusText(), QStringLiteral(" Position : 5  |  Select : 3  |  Length : 14"), 1000);

    m_app.choose("Status1");
    QVERIFY(!m_app.item("Status1")->isChecked());
    QCOMPARE(m_app.statusText(), QString());
}

QTEST_MAIN(TestView)
#include "tst_view.moc"

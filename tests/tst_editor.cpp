// The editor layer: positions, exact text, selection, search and
// unrecorded replacements, as the commands rely on them.
#include "pane/richedit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

// Each test drives one RichEdit directly, with no window around it, and checks what its text,
// selection, search and undo calls give back.
class TestEditor : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup give every test function and every data row a fresh editor, so no text,
    // selection or undo history carries over from one to the next.
    void init() { m_edit = std::make_unique<RichEdit>(); }
    void cleanup() { m_edit.reset(); }

    void textReadsBackExactly_data();
    void textReadsBackExactly();
    void positionsCountALineBreakAsOne();
    void insertedLineBreaksOfEveryKindBecomeOne_data();
    void insertedLineBreaksOfEveryKindBecomeOne();
    void pastedTextIsWhatTheStringWouldGive_data();
    void pastedTextIsWhatTheStringWouldGive();
    void minusOneStartSelectsNothing();
    void findInRange_data();
    void findInRange();
    void replaceSelectionIsNotUndoneAndUndoNeverCorrupts();
    void deleteSelectionIsUndoable();

private:
    std::unique_ptr<RichEdit> m_edit;
};

// Each row pairs what setText is given with what text() must return; only line breaks change, with
// CR LF and a lone CR each reading back as one LF.
void TestEditor::textReadsBackExactly_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("LF breaks") << "ab\ncd\n"
                               << "ab\ncd\n";
    QTest::newRow("CR LF is one break") << "ab\r\ncd"
                                        << "ab\ncd";
    QTest::newRow("lone CR is a break") << "a\rb"
                                        << "a\nb";
    QTest::newRow("no-break space kept") << QString::fromUtf16(u"a\u00A0b") << QString::fromUtf16(u"a\u00A0b");
    // The explicit length of 3 keeps the NUL inside the string; with no length the call would stop
    // reading at the NUL.
    QTest::newRow("NUL kept") << QString::fromUtf16(u"a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("controls kept") << QString::fromUtf16(u"\t\f\v\u0081\u007F")
                                   << QString::fromUtf16(u"\t\f\v\u0081\u007F");
}

// Length and emptiness are checked against the read-back form, so "ab\r\ncd" must report 5
// characters, not 6.
void TestEditor::textReadsBackExactly()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    m_edit->setText(written);
    QCOMPARE(m_edit->text(), read);
    QCOMPARE(m_edit->textLength(), read.size());
    QCOMPARE(m_edit->isEmpty(), read.isEmpty());
}

// Only a CR directly followed by LF pairs up: "\r\r\n" is a lone CR and then a CR LF, two breaks,
// and "\n\r" is two breaks as well; the line and paragraph separators also become LF.
void TestEditor::insertedLineBreaksOfEveryKindBecomeOne_data()
{
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("none") << QStringLiteral("plain") << QStringLiteral("plain");
    QTest::newRow("CR LF, CR, LF") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd");
    QTest::newRow("CR then CR LF") << QStringLiteral("\r\r\n") << QStringLiteral("\n\n");
    QTest::newRow("LF CR") << QStringLiteral("\n\r") << QStringLiteral("\n\n");
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"x\u2028y\u2029") << QStringLiteral("x\ny\n");
    QTest::newRow("a CR at the end") << QStringLiteral("end\r") << QStringLiteral("end\n");
    // Long runs are read several characters at a time: breaks and accented letters inside them.
    QTest::newRow("within long runs") << QString::fromUtf16(u"the first line\u2028caf\u00e9 and na\u00efve, "
                                                            u"a long ASCII stretch\r\nafter the break \u20ac5\u2029")
                                      << QString::fromUtf16(u"the first line\ncaf\u00e9 and na\u00efve, "
                                                            u"a long ASCII stretch\nafter the break \u20ac5\n");
}

// The brackets show that nothing before or after the insertion point is eaten or doubled; the
// length then counts them too, so "a\r\nb\rc\nd" stored as 7 characters must give 7 + 2 = 9.
void TestEditor::insertedLineBreaksOfEveryKindBecomeOne()
{
    QFETCH(QString, inserted);
    QFETCH(QString, stored);
    m_edit->setText(QStringLiteral("[]"));
    m_edit->replaceRange(1, 1, inserted, true);
    QCOMPARE(m_edit->text(), QLatin1Char('[') + stored + QLatin1Char(']'));
    QCOMPARE(m_edit->textLength(), stored.size() + 2);
}

void TestEditor::pastedTextIsWhatTheStringWouldGive_data()
{
    // Another program's text arrives as UTF-8 and is decoded a MiB at a
    // time: what it makes must be what the whole string makes, character
    // for character, error for error.
    QTest::addColumn<QString>("offered");
    // 1 << 20 is 1048576 'a' bytes in UTF-8, one decoded piece; with lead 1 the three-byte €
    // starts at byte 1048575, so its first byte ends the first piece and the other two begin the
    // next; lead 2 splits it after two bytes, and with lead 3 it ends exactly at the boundary.
    const QString mib(1 << 20, QLatin1Char('a'));
    QTest::newRow("accents and breaks") << QString::fromUtf16(u"caf\u00e9\r\nna\u00efve\r\u20ac5\u2028\u2122");
    // A MiB of bytes then ends inside a character, or between CR and LF.
    for (int lead = 1; lead <= 3; ++lead)
        QTest::addRow("a character across pieces, %d before", lead) << mib.left(mib.size() - lead)
                + QString::fromUtf16(u"\u20ac\u00e9\U0001F600").left(2) + QStringLiteral("z");
    // The CR is the last byte of the first MiB and its LF the first byte of the second, and the
    // two must still make one break.
    QTest::newRow("CR LF across pieces") << mib.left(mib.size() - 1) + QStringLiteral("\r\nz");
    // 3 << 18 is 786432 repetitions, so the offered text runs through several pieces, with
    // multi-byte signs and CR LF pairs throughout.
    QTest::newRow("three MiB of signs") << QString::fromUtf16(u"\u20ac\u00a9x\r\n").repeated(3 << 18);
    // The character with no Windows-1252 byte comes after two MiB, in the third piece, so the
    // paste's error must match the direct call's even when it is found late.
    QTest::newRow("a character Windows-1252 lacks, far in") << mib + mib + QString::fromUtf16(u"\u0100");
    QTest::newRow("outside the BMP") << QString::fromUtf16(u"ab\U0001F600c");
}

// The same text reaches two editors, once through replaceSelection and once as UTF-8 bytes through
// the clipboard; the paste must succeed or fail exactly when the direct call does, and its error
// is the direct one with "Nothing was pasted. " in front.
void TestEditor::pastedTextIsWhatTheStringWouldGive()
{
    QFETCH(QString, offered);
    RichEdit expected;
    expected.setText(QStringLiteral("[]"));
    expected.setSelStart(1);
    const Status direct = expected.replaceSelection(offered);
    m_edit->setText(QStringLiteral("[]"));
    m_edit->setSelStart(1);
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), offered.toUtf8());
    // QClipboard takes ownership of the QMimeData, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    const Status pasted = m_edit->pasteFromClipboard();
    QCOMPARE(pasted.ok(), direct.ok());
    if (!pasted.ok())
        QCOMPARE(pasted.error(), QStringLiteral("Nothing was pasted. ") + direct.error());
    // QVERIFY rather than QCOMPARE: a failing QCOMPARE would try to print both texts, which here
    // run to megabytes.
    QVERIFY(m_edit->text() == expected.text());
}

// The text is stored as "ab\ncd\nef", so position 3 is 'c'; if the CR LF counted as two positions,
// start 3 would fall on the break instead.
void TestEditor::positionsCountALineBreakAsOne()
{
    m_edit->setText(QStringLiteral("ab\r\ncd\nef"));
    m_edit->setSelStart(3);
    m_edit->setSelLength(2);
    QCOMPARE(m_edit->selText(), QStringLiteral("cd"));
    QCOMPARE(m_edit->selStart(), 3);
    QCOMPARE(m_edit->selLength(), 2);

    // From position 1, three positions take 'b', the break and 'c'.
    m_edit->setSelStart(1);
    m_edit->setSelLength(3);
    QCOMPARE(m_edit->selText(), QStringLiteral("b\nc"));

    // A length past the end stops at the end.
    m_edit->setSelStart(6);
    // Start 6 is 'e'; a length of 10 would reach position 16, but the text ends at 8.
    m_edit->setSelLength(10);
    QCOMPARE(m_edit->selText(), QStringLiteral("ef"));
}

void TestEditor::minusOneStartSelectsNothing()
{
    m_edit->setText(QStringLiteral("abc\ndef"));
    m_edit->setSelStart(2);
    m_edit->setSelLength(3);
    QCOMPARE(m_edit->selText(), QStringLiteral("c\nd"));

    // A start of -1 clears the selection; while it holds, setSelLength has no effect and selLength
    // reports 0.
    m_edit->setSelStart(-1);
    QCOMPARE(m_edit->selText(), QString());
    m_edit->setSelLength(3);
    QCOMPARE(m_edit->selText(), QString());
    QCOMPARE(m_edit->selLength(), 0);

    // Any real start makes lengths count again.
    m_edit->setSelStart(0);
    m_edit->setSelLength(3);
    QCOMPARE(m_edit->selText(), QStringLiteral("abc"));
}

// found is an absolute position in the stored text, or -1; a match must begin at or after start
// and end within start + length, and letter case is ignored, accented letters included.
void TestEditor::findInRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("found");

    QTest::newRow("first, case ignored") << "xxABxab"
                                         << "ab" << 0 << 7 << 2;
    QTest::newRow("from after the first") << "xxABxab"
                                          << "AB" << 3 << 7 << 5;
    QTest::newRow("none after the last") << "xxABxab"
                                         << "ab" << 6 << 7 << -1;
    QTest::newRow("inside words") << "cabbage"
                                  << "BB" << 0 << 7 << 2;
    // The range covers positions 0 to 2, but "cd" ends at position 3, so it is not found.
    QTest::newRow("must end inside the range") << "abcd"
                                               << "cd" << 0 << 3 << -1;
    QTest::newRow("range past the end") << "abcd"
                                        << "cd" << 1 << 100 << 2;
    // Start 5 is past the "two" at position 4, so the next match is the one in "three two", at 14.
    QTest::newRow("on a later line") << "one\ntwo\nthree two"
                                     << "TWO" << 5 << 100 << 14;
    // The CR LF is stored as one LF, so "b\nc" begins at position 1.
    QTest::newRow("across a line break") << "ab\r\ncd"
                                         << "b\nc" << 0 << 5 << 1;
    QTest::newRow("accents fold") << QString::fromUtf16(u"x\u00DCber") << QString::fromUtf16(u"\u00FCB") << 0 << 5 << 1;
    // An empty needle finds nothing, rather than matching at the start.
    QTest::newRow("empty needle") << "abc"
                                  << "" << 0 << 3 << -1;
    QTest::newRow("needle longer than text") << "ab"
                                             << "abc" << 0 << 2 << -1;
    QTest::newRow("empty text") << ""
                                << "a" << 0 << 0 << -1;
}

void TestEditor::findInRange()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, found);
    m_edit->setText(text);
    QCOMPARE(m_edit->findText(needle, start, length), found);
}

// The text is typed, not set, so there is an undo history that replaceSelection must stay out of.
void TestEditor::replaceSelectionIsNotUndoneAndUndoNeverCorrupts()
{
    m_edit->show();
    m_edit->setFocus();
    QTest::keyClicks(m_edit.get(), QStringLiteral("hello"));
    m_edit->setSelStart(2);
    m_edit->setSelLength(2);
    // "ll" at positions 2 and 3 gives way to four characters, leaving the caret at 2 + 4 = 6 with
    // nothing selected.
    m_edit->replaceSelection(QStringLiteral("XY\nZ"));
    QCOMPARE(m_edit->text(), QStringLiteral("heXY\nZo"));
    QCOMPARE(m_edit->selLength(), 0);
    QCOMPARE(m_edit->selStart(), 6); // right after the inserted text

    // This undo has nothing of the replacement to take back: the text must stay exactly as
    // replaceSelection left it.
    m_edit->undo();
    QCOMPARE(m_edit->text(), QStringLiteral("heXY\nZo"));

    // Typing after it is recorded again, and undoing it leaves the insertion alone.
    QTest::keyClicks(m_edit.get(), QStringLiteral("!!"));
    QCOMPARE(m_edit->text(), QStringLiteral("heXY\nZ!!o"));
    // The typed "!!" goes in one undo step, and the replaced text is left in place.
    m_edit->undo();
    QCOMPARE(m_edit->text(), QStringLiteral("heXY\nZo"));

    // With no selection it goes in at the caret.
    m_edit->setSelStart(0);
    // A start of 0 with no length inserts at position 0 and replaces nothing.
    m_edit->replaceSelection(QStringLiteral(">"));
    QCOMPARE(m_edit->text(), QStringLiteral(">heXY\nZo"));
}

// Unlike replaceSelection, deleteSelection is recorded, so one undo brings the 'b' back.
void TestEditor::deleteSelectionIsUndoable()
{
    m_edit->setText(QStringLiteral("abc"));
    m_edit->setSelStart(1);
    m_edit->setSelLength(1);
    m_edit->deleteSelection();
    QCOMPARE(m_edit->text(), QStringLiteral("ac"));
    m_edit->undo();
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
}

// QTEST_MAIN creates a QApplication, which the widgets and the clipboard used here need.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"

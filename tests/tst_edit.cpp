// The Edit menu and the context menu: clipboard, Undo, the two Deletes,
// Select All, Time/Date and the character insertions.
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"
#include "platform/regional.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/modal.h"
#include "support/otherprogram.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

#include <functional>

// init starts the program and cleanup stops it around every test function and data row.
class TestEdit : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup()
    {
        m_app.stop();
        // Puts back the default locale that timeDateReplacesTheSelection changes, so later tests
        // format dates as the system does.
        QLocale::setDefault(QLocale::system());
    }

    void clipboardCommands_data();
    void clipboardCommands();
    void clipboardKeepsEveryCharacter();
    void pasteWithAnEmptyClipboardDoesNothing();
    void clipboardKeys();
    void copiedTextStaysAsItWasCopied_data();
    void copiedTextStaysAsItWasCopied();
    void wholeTextEditsAreUndoneToTheByte_data();
    void wholeTextEditsAreUndoneToTheByte();
    void menuDeleteIsUndoneContextDeleteIsNot();
    void insertionsAreNeverUndone();
    void insertingNothingKeepsTheHistory_data();
    void insertingNothingKeepsTheHistory();
    void selectAllFromBothMenus();
    void dateAndTimeText_data();
    void dateAndTimeText();
    void everyLocaleGivesTextTheCodePageHolds();
    void timeDateReplacesTheSelection_data();
    void timeDateReplacesTheSelection();
    void fixedCharactersSaveAsTheirBytes();
    void characterCode_data();
    void characterCode();

private:
    void selectMiddle(const QString &before, const QString &selected, const QString &after);
    ProgramFixture m_app;
};

// Replaces the whole text and selects the middle part; offsets are in QString units, e.g. "one "
// and "TWO" select 3 characters from 4.
void TestEdit::selectMiddle(const QString &before, const QString &selected, const QString &after)
{
    RichEdit *editor = m_app.editor();
    editor->setText(before + selected + after);
    editor->setSelStart(int(before.size()));
    editor->setSelLength(int(selected.size()));
}

void TestEdit::clipboardCommands_data()
{
    // Items are the names m_app.choose looks up; the row names say which menu and command each one
    // is.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    // The document is "one TWO three" with TWO selected; the clipboard holds "clip".
    QTest::newRow("Edit > Cut") << "Copy1"
                                << "one  three"
                                << "TWO";
    // Both Cuts leave the two spaces that surrounded TWO.
    QTest::newRow("context > Cut") << "Cut2"
                                   << "one  three"
                                   << "TWO";
    // Copy must change only the clipboard, not the text.
    QTest::newRow("Edit > Copy") << "Copy2"
                                 << "one TWO three"
                                 << "TWO";
    QTest::newRow("context > Copy") << "Copy3"
                                    << "one TWO three"
                                    << "TWO";
    // Paste replaces the selection and leaves the clipboard as it was.
    QTest::newRow("Edit > Paste") << "Paste1"
                                  << "one clip three"
                                  << "clip";
    QTest::newRow("context > Paste") << "Paste2"
                                     << "one clip three"
                                     << "clip";
}

void TestEdit::clipboardCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    // Set before the command, so a Copy or Cut must overwrite it and a Paste has known text.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    selectMiddle(QStringLiteral("one "), QStringLiteral("TWO"), QStringLiteral(" three"));
    // choose takes a char pointer; Latin-1 holds these item names.
    m_app.choose(item.toLatin1().constData());
    QCOMPARE(m_app.editor()->text(), text);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

void TestEdit::clipboardKeepsEveryCharacter()
{
    // Mixes a non-breaking space, a tab, a line break, a C1 control and a character outside
    // Latin-1, so a conversion that drops or alters any of them fails.
    const QString text = QString::fromUtf16(u"a\u00A0b\tc\nd\u0081\u2122");
    selectMiddle(QStringLiteral("<"), text, QStringLiteral(">"));
    m_app.choose("Copy2");
    QCOMPARE(QApplication::clipboard()->text(), text);
    // Copy must offer the text as plain text only, in no other format.
    QCOMPARE(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
    // Moving the selection start to 0 leaves nothing selected, as the expected text shows: the
    // paste inserts rather than replaces.
    m_app.editor()->setSelStart(0);
    m_app.choose("Paste1");
    QCOMPARE(m_app.editor()->text(), text + QLatin1Char('<') + text + QLatin1Char('>'));
}

void TestEdit::pasteWithAnEmptyClipboardDoesNothing()
{
    // With the clipboard cleared, all three ways to paste (menu, Ctrl+V, Shift+Insert) must leave
    // both the text and the selected "b" as they were.
    QApplication::clipboard()->clear();
    selectMiddle(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    m_app.choose("Paste1");
    m_app.editor()->setFocus();
    QTest::keyClick(m_app.editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(m_app.editor(), Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(m_app.editor()->text(), QStringLiteral("abc"));
    QCOMPARE(m_app.editor()->selText(), QStringLiteral("b"));
}

void TestEdit::clipboardKeys()
{
    RichEdit *editor = m_app.editor();
    editor->setFocus();
    selectMiddle(QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("d"));
    // Ctrl+X cuts "bc", leaving "ad"; each Ctrl+V then inserts "bc" at the caret, giving "abcbcd".
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(editor->text(), QStringLiteral("ad"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor->text(), QStringLiteral("abcbcd"));
    editor->setSelStart(0);
    editor->setSelLength(2);
    // Copying "ab" must replace "bc" on the clipboard.
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ab"));
    // Ctrl+U is Undo: it takes back the last paste.
    QTest::keyClick(editor, Qt::Key_U, Qt::ControlModifier);
    // Only the second paste goes: "abcbcd" becomes "abcd", so each paste is its own step.
    QCOMPARE(editor->text(), QStringLiteral("abcd"));
}

namespace {
// Text of every character the code page has, in lines, over many chunks.
QString everyCharacter(int lines)
{
    // Each line holds 253 characters and a newline, 254 in all, so 60 lines make 15240 characters
    // and 400 make 101600.
    QString text;
    for (int line = 0; line < lines; ++line) {
        for (int byte = 0; byte < 256; ++byte) {
            // Each line starts one code later than the one before, so no two lines are the same.
            const int c = (byte + line) % 256;
            // Codes 0, line feed and carriage return are left out; each other byte becomes the
            // character the code page gives it.
            if (c != 0 && c != '\n' && c != '\r')
                text += Cp1252::toUnicode(static_cast<unsigned char>(c));
        }
        text += QLatin1Char('\n');
    }
    return text;
}

using Steps = std::function<void(ProgramFixture &)>;
} // namespace

void TestEdit::copiedTextStaysAsItWasCopied_data()
{
    // "one <copied> three", the middle copied or cut; then these steps.
    QTest::addColumn<QString>("item");
    QTest::addColumn<Steps>("after");
    // Selects from..to and types over it; the copied text starts at 4, after "one ", so 4..5000
    // begins at its first character.
    const auto typeOver = [](qsizetype from, qsizetype to) {
        return Steps([=](ProgramFixture &app) {
            app.editor()->select(from, to);
            app.editor()->setFocus();
            QTest::keyClicks(app.editor(), QStringLiteral("typed"));
        });
    };
    const Steps deleteAll = [](ProgramFixture &app) {
        app.choose("SelectAll1");
        app.choose("Delete1");
    };
    QTest::newRow("Copy, then typing over what was copied") << "Copy2" << typeOver(4, 5000);
    QTest::newRow("Copy, then typing inside it") << "Copy2" << typeOver(2000, 2000);
    // Three Backspaces and three Ctrl+Deletes at 3000, inside the copied text.
    QTest::newRow("Copy, then erasing inside it") << "Copy2" << Steps([](ProgramFixture &app) {
        app.editor()->select(3000, 3000);
        app.editor()->setFocus();
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(app.editor(), Qt::Key_Backspace);
            QTest::keyClick(app.editor(), Qt::Key_Delete, Qt::ControlModifier);
        }
    });
    QTest::newRow("Copy, then Select All and Delete") << "Copy2" << deleteAll;
    // Cut, then Undo to bring the text back, then type over one of its characters.
    QTest::newRow("Cut, then Undo and typing inside it") << "Copy1" << Steps([=](ProgramFixture &app) {
        app.choose("Undo1");
        typeOver(3000, 3001)(app);
    });
    // Pasting the cut text twice and deleting everything must still leave the clipboard holding
    // it.
    QTest::newRow("Cut, then Paste twice and Delete") << "Copy1" << Steps([=](ProgramFixture &app) {
        app.choose("Paste1");
        app.choose("Paste1");
        deleteAll(app);
    });
}

// Whatever is done to the document after the Copy or Cut, the clipboard must still hold exactly
// the text copied.
void TestEdit::copiedTextStaysAsItWasCopied()
{
    QFETCH(QString, item);
    QFETCH(Steps, after);
    const QString copied = everyCharacter(60);
    selectMiddle(QStringLiteral("one "), copied, QStringLiteral(" three"));
    m_app.choose(item.toLatin1().constData());
    after(m_app);
    QCOMPARE(QApplication::clipboard()->text(), copied);
    // Another program is asked only under xcb; a null reply means none could be run, and that
    // check is skipped.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QString read = otherProgramReads("clipboard");
        if (!read.isNull())
            QVERIFY2(read == copied, "another program reads what was copied");
    }
    // And a paste puts it back as it was.
    m_app.editor()->setText(QStringLiteral("<>"));
    m_app.editor()->setSelStart(1);
    m_app.choose("Paste1");
    QCOMPARE(m_app.editor()->text(), QLatin1Char('<') + copied + QLatin1Char('>'));
}

void TestEdit::wholeTextEditsAreUndoneToTheByte_data()
{
    QTest::addColumn<Steps>("edit");
    // Each row edits or replaces the whole text in one command.
    QTest::newRow("Select All, Delete") << Steps([](ProgramFixture &app) {
        app.choose("SelectAll1");
        app.choose("Delete1");
    });
    QTest::newRow("Select All, Cut") << Steps([](ProgramFixture &app) {
        app.choose("SelectAll1");
        app.choose("Copy1");
    });
    QTest::newRow("Select All, Paste of the text's own second half") << Steps([](ProgramFixture &app) {
        RichEdit *editor = app.editor();
        // Selects the second half, from textLength() / 2 to the end, copies it and then pastes it
        // over everything.
        editor->select(editor->textLength() / 2, editor->textLength());
        app.choose("Copy2");
        app.choose("SelectAll1");
        app.choose("Paste1");
    });
    QTest::newRow("Backspace over everything") << Steps([](ProgramFixture &app) {
        app.choose("SelectAll1");
        app.editor()->setFocus();
        QTest::keyClick(app.editor(), Qt::Key_Backspace);
    });
}

void TestEdit::wholeTextEditsAreUndoneToTheByte()
{
    QFETCH(Steps, edit);
    RichEdit *editor = m_app.editor();
    // 400 lines of 254 characters make 101600.
    const QString text = everyCharacter(400); // some 100 KB
    editor->setText(text);
    editor->setFocus();
    // Typing before the edit gives Undo an earlier step to reach past.
    QTest::keyClicks(editor, QStringLiteral("typed first"));
    const QString before = editor->text();
    edit(m_app);
    const QString edited = editor->text();
    QVERIFY(edited != before);
    // Two rounds, so Undo and Redo must each work again after the other, not just once.
    for (int round = 0; round < 2; ++round) {
        m_app.choose("Undo1");
        QVERIFY2(editor->text() == before, "Undo brings back every character");
        // Redo goes through the standard key sequence rather than a menu item.
        QTest::keySequence(editor, QKeySequence::Redo);
        QVERIFY2(editor->text() == edited, "Redo makes the edit again");
    }
    // The typing before it is still there to take back.
    m_app.choose("Undo1");
    m_app.choose("Undo1");
    QVERIFY2(editor->text() == text, "Undo goes back past the whole-text edit");
}

void TestEdit::menuDeleteIsUndoneContextDeleteIsNot()
{
    // The Edit menu's Delete is undone like an ordinary edit.
    selectMiddle(QStringLiteral("keep "), QStringLiteral("this"), QString());
    m_app.choose("Delete1");
    QCOMPARE(m_app.editor()->text(), QStringLiteral("keep "));
    m_app.choose("Undo1");
    QCOMPARE(m_app.editor()->text(), QStringLiteral("keep this"));

    m_app.editor()->setFocus();
    QTest::keyClicks(m_app.editor(), QStringLiteral("!")); // something Undo could take back
    // setText replaces the whole text, the typed "!" included.
    selectMiddle(QStringLiteral("lose "), QStringLiteral("this"), QString());
    m_app.choose("Delete2");
    QCOMPARE(m_app.editor()->text(), QStringLiteral("lose "));
    m_app.choose("Undo1");
    // Undo after the context menu's Delete changes nothing.
    QCOMPARE(m_app.editor()->text(), QStringLiteral("lose "));
}

void TestEdit::insertionsAreNeverUndone()
{
    RichEdit *editor = m_app.editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("abc"));
    // Undo right after the insertion changes nothing, so neither the insertion nor the earlier
    // typing is taken back.
    m_app.choose("Heart1");
    QCOMPARE(editor->text(), QString::fromUtf16(u"abc\u00A9"));
    m_app.choose("Undo1");
    QCOMPARE(editor->text(), QString::fromUtf16(u"abc\u00A9"));

    QTest::keyClicks(editor, QStringLiteral("de"));
    editor->setSelStart(1);
    editor->setSelLength(1);
    // Replaces the selected "b" at 1..2 with the inserted character.
    m_app.choose("rademark1");
    QCOMPARE(editor->text(), QString::fromUtf16(u"a\u2122c\u00A9de"));
    m_app.choose("Undo1");
    m_app.choose("Undo1");
    QCOMPARE(editor->text(), QString::fromUtf16(u"a\u2122c\u00A9de"));
    // Typing after an insertion is undone alone, and Undo stops short of the insertion.
    QTest::keyClicks(editor, QStringLiteral("X"));
    m_app.choose("Undo1");
    QCOMPARE(editor->text(), QString::fromUtf16(u"a\u2122c\u00A9de"));
}

void TestEdit::insertingNothingKeepsTheHistory_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("cancelsAnInputBox");
    // Cancel counts as code 0, which with nothing selected changes nothing.
    QTest::newRow("More.. then Cancel") << QByteArray("More1") << true;
    QTest::newRow("context Delete with nothing selected") << QByteArray("Delete2") << false;
}

// After a command that changed nothing, one Undo must still take back the typing, so the history
// was neither dropped nor split.
void TestEdit::insertingNothingKeepsTheHistory()
{
    QFETCH(QByteArray, item);
    QFETCH(bool, cancelsAnInputBox);
    RichEdit *editor = m_app.editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    ModalScript script;
    // Only the More row expects an input box, which the script cancels; the Delete row expects no
    // dialog.
    if (cancelsAnInputBox)
        script.cancelDialog();
    RUN_SCRIPTED(script, m_app.choose(item.constData()));
    QCOMPARE(editor->text(), QStringLiteral("typed"));
    m_app.choose("Undo1");
    QCOMPARE(editor->text(), QString());
}

void TestEdit::selectAllFromBothMenus()
{
    for (const char *item : {"SelectAll1", "SelectAll2"}) {
        // The text is set afresh for each item, so each must select it on its own.
        m_app.editor()->setText(QStringLiteral("all\nof it"));
        m_app.choose(item);
        QCOMPARE(m_app.editor()->selText(), QStringLiteral("all\nof it"));
    }
}

void TestEdit::dateAndTimeText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // The same fixed date in each locale's short form; the 24-hour clock pads 9:05:07 to 09:05:07.
    QTest::newRow("de_DE, 24-hour, zero-padded") << "de_DE" << QTime(9, 5, 7) << "15.12.26 09:05:07";
    QTest::newRow("en_US, afternoon") << "en_US" << QTime(21, 5, 7) << "12/15/26 9:05:07 PM";
    // Hour 0 is written 12 AM and hour 12 is 12 PM.
    QTest::newRow("en_US, midnight") << "en_US" << QTime(0, 0, 0) << "12/15/26 12:00:00 AM";
    QTest::newRow("en_US, noon") << "en_US" << QTime(12, 30, 59) << "12/15/26 12:30:59 PM";
    // Where the locale's own text lies outside Windows-1252: the same value in a form it holds.
    QTest::newRow("ko_KR, marker first, in Latin letters") << "ko_KR" << QTime(21, 5, 7) << "26. 12. 15. PM 9:05:07";
    QTest::newRow("el_GR, marker after, in Latin letters") << "el_GR" << QTime(9, 5, 7) << "15/12/26 9:05:07 AM";
    // This form writes the year in four digits, with Western digits throughout.
    QTest::newRow("ar_EG, Western digits, no direction marks") << "ar_EG" << QTime(21, 5, 7) << "15/12/2026 9:05:07 PM";
    QTest::newRow("bg_BG, a Cyrillic letter in the date") << "bg_BG" << QTime(21, 5, 7) << "2026-12-15 21:05:07";
}

void TestEdit::everyLocaleGivesTextTheCodePageHolds()
{
    const QDate date(2026, 12, 15);
    // Used when the locale's own short date has characters the code page lacks: a numeric date of
    // digits and separators, then a space.
    const QRegularExpression digitsOnly(QStringLiteral("^\\d{1,4}[-./]\\d{1,2}[-./]\\d{1,4} "));
    // Matches the hour 9 or 21, with or without a leading zero, then 05 and 07 with one to three
    // non-digits before each, e.g. " 9:05:07 " or " 21.05.07".
    const QRegularExpression clock(QStringLiteral(" (?:0?9|21)\\D{1,3}05\\D{1,3}07(?: |$)"));
    // Runs over every locale Qt knows, at a morning and an evening time.
    for (const QLocale &locale :
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        for (const QTime &time : {QTime(9, 5, 7), QTime(21, 5, 7)}) {
            const QString text = dateTimeText(date, time, locale);
            const QString own = locale.toString(date, QLocale::ShortFormat);
            const QByteArray where = (locale.name() + QStringLiteral(": ") + text).toUtf8();
            QVERIFY2(Cp1252::holds(text), where);
            // If the locale's own short date fits the code page, the text must begin with it and a
            // space; otherwise with a plain numeric date.
            QVERIFY2(Cp1252::holds(own) ? text.startsWith(own + QLatin1Char(' ')) : digitsOnly.match(text).hasMatch(),
                where);
            QVERIFY2(clock.match(text).hasMatch(), where);
        }
    }
}

void TestEdit::dateAndTimeText()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(dateTimeText(QDate(2026, 12, 15), time, QLocale(locale)), text);
}

void TestEdit::timeDateReplacesTheSelection_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("de_DE") << "de_DE"
                           << "\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d";
    QTest::newRow("en_US") << "en_US"
                           << "\\d{1,2}/\\d{1,2}/\\d\\d \\d{1,2}:\\d\\d:\\d\\d (AM|PM)";
    QTest::newRow("ko_KR, its own marker outside the code page")
        << "ko_KR"
        << "\\d\\d\\. \\d{1,2}\\. \\d{1,2}\\. (AM|PM) \\d{1,2}:\\d\\d:\\d\\d";
}

void TestEdit::timeDateReplacesTheSelection()
{
    QFETCH(QString, locale);
    QFETCH(QString, pattern);
    QLocale::setDefault(QLocale(locale)); // read afresh at each insertion
    selectMiddle(QStringLiteral("<"), QStringLiteral("old"), QStringLiteral(">"));
    m_app.editor()->setFocus();
    ModalScript none; // no error: something is always inserted
    // F5 inserts the date and time over the selection.
    RUN_SCRIPTED(none, QTest::keyClick(m_app.editor(), Qt::Key_F5));
    const QString text = m_app.editor()->text();
    // Anchored between "<" and ">", so "old" must be gone and nothing else added.
    QVERIFY2(QRegularExpression(QStringLiteral("^<") + pattern + QStringLiteral(">$")).match(text).hasMatch(),
        qPrintable(text));
    // The date part is today's short date in the chosen locale.
    QVERIFY2(text.contains(QLocale(locale).toString(QDate::currentDate(), QLocale::ShortFormat)), qPrintable(text));
    // The insertion cannot be undone.
    m_app.choose("Undo1");
    QCOMPARE(m_app.editor()->text(), text);
}

void TestEdit::fixedCharactersSaveAsTheirBytes()
{
    RichEdit *editor = m_app.editor();
    // Each item inserts one character at the caret.
    for (const char *item : {"Heart1", "Registered1", "rademark1"})
        m_app.choose(item);
    QCOMPARE(editor->text(), QString::fromUtf16(u"\u00A9\u00AE\u2122"));
    const QString path = m_app.tempPath(QStringLiteral("marks.txt"));
    QVERIFY(editor->saveToFile(path).ok());
    // Each character is saved as its single code-page byte.
    QCOMPARE(readBytes(path), QByteArray("\xA9\xAE\x99"));
}

void TestEdit::characterCode_data()
{
    QTest::addColumn<QString>("typed"); // a null string presses Cancel
    QTest::addColumn<QString>("result"); // "[XY]" with XY selected beforehand
    QTest::addColumn<bool>("fails");

    // Each row types into the box with "XY" selected in "[XY]"; a valid code replaces the
    // selection, and code 0 removes it.
    QTest::newRow("65") << "65"
                        << "[A]" << false;
    // Codes wrap modulo 256: 321 - 256 = 65, and -191 + 256 = 65.
    QTest::newRow("321 wraps to 65") << "321"
                                     << "[A]" << false;
    QTest::newRow("leading blanks") << "   65"
                                    << "[A]" << false;
    QTest::newRow("plus sign") << "+65"
                               << "[A]" << false;
    QTest::newRow("-191 wraps to 65") << "-191"
                                      << "[A]" << false;
    // $, x, 0x and 0X all mark hex, so $41 is 65.
    QTest::newRow("dollar hex") << "$41"
                                << "[A]" << false;
    QTest::newRow("x hex") << "x41"
                           << "[A]" << false;
    QTest::newRow("0x hex") << "0x41"
                            << "[A]" << false;
    QTest::newRow("0X hex, lower digits") << "0X6a"
                                          << "[j]" << false;
    QTest::newRow("153 is the trademark") << "153" << QString::fromUtf16(u"[\u2122]") << false;
    QTest::newRow("-1 is 255") << "-1" << QString::fromUtf16(u"[\u00FF]") << false;
    // $FFFFFFFF taken as 32 bits is -1, which wraps to 255; 2147483647 also ends in the byte 0xFF
    // and wraps to 255.
    QTest::newRow("$FFFFFFFF is -1") << "$FFFFFFFF" << QString::fromUtf16(u"[\u00FF]") << false;
    QTest::newRow("largest int") << "2147483647" << QString::fromUtf16(u"[\u00FF]") << false;
    // -2147483648 and 256 both wrap to 0.
    QTest::newRow("smallest int is code 0") << "-2147483648"
                                            << "[]" << false;
    QTest::newRow("0 removes the selection") << "0"
                                             << "[]" << false;
    QTest::newRow("256 is code 0") << "256"
                                   << "[]" << false;
    // Cancel counts as 0 and removes the selection.
    QTest::newRow("cancel gives 0") << QString() << "[]" << false;

    // Every failing row leaves the text and selection as they were and shows an error.
    QTest::newRow("letters") << "abc"
                             << "[XY]" << true;
    QTest::newRow("empty") << ""
                           << "[XY]" << true;
    QTest::newRow("trailing blank") << "65 "
                                    << "[XY]" << true;
    QTest::newRow("inner blank") << "6 5"
                                 << "[XY]" << true;
    QTest::newRow("two signs") << "--5"
                               << "[XY]" << true;
    QTest::newRow("dollar alone") << "$"
                                  << "[XY]" << true;
    QTest::newRow("0x alone") << "0x"
                              << "[XY]" << true;
    QTest::newRow("hex digit in decimal") << "4A"
                                          << "[XY]" << true;
    // 2147483648 and -2147483649 lie outside a 32-bit int, and so do nine hex digits.
    QTest::newRow("above the range") << "2147483648"
                                     << "[XY]" << true;
    QTest::newRow("below the range") << "-2147483649"
                                     << "[XY]" << true;
    QTest::newRow("nine hex digits") << "$100000000"
                                     << "[XY]" << true;
}

void TestEdit::characterCode()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(bool, fails);
    selectMiddle(QStringLiteral("["), QStringLiteral("XY"), QStringLiteral("]"));

    QString caption, prompt, prefilled;
    SeenBox error;
    ModalScript script;
    // Records what the input box showed, then presses Cancel for a null string, or types the text
    // and accepts.
    script.then([&](QWidget *w) {
        auto *box = qobject_cast<QInputDialog *>(w);
        QVERIFY(box);
        caption = box->windowTitle();
        prompt = box->labelText();
        prefilled = box->textValue();
        if (typed.isNull()) {
            box->reject();
            return;
        }
        // The text goes into the box's line edit, so it is parsed exactly as typed.
        box->findChild<QLineEdit *>()->setText(typed);
        box->accept();
    });
    // A failing code must raise an error box, which the script answers with IDOK and records in
    // error.
    if (fails)
        script.answer(IDOK, &error);
    RUN_SCRIPTED(script, m_app.choose("More1"));

    QCOMPARE(caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(prompt, QStringLiteral("Insert Character Code(0-255)."));
    // The box starts filled with 0.
    QCOMPARE(prefilled, QStringLiteral("0"));
    QCOMPARE(m_app.editor()->text(), result);
    if (fails) {
        // The error quotes the typed text as it was, blanks and all.
        QCOMPARE(error.text, QStringLiteral("'%1' is not a valid integer value.").arg(typed));
        QCOMPARE(error.caption, QStringLiteral("Velnote"));
    }
}

QTEST_MAIN(TestEdit)
#include "tst_edit.moc"

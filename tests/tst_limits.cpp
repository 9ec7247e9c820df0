// The most characters the text may hold, reached in a build whose limit is
// 64: typing, pasting and dropping past it insert nothing, and a file is
// measured by its characters, so every text saved opens again.
#include "files/textlimit.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/messagebox.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {
// Exactly the build's limit of 64 characters, so any further character would take the text past
// it.
const QString kFull = QString(64, QLatin1Char('x'));
}

// Each test function, and each data row, runs against a program started in init and stopped in
// cleanup, so no text or clipboard state carries over between cases.
class TestLimits : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void typingPastTheLimitInsertsNothing();
    void pastingOrDroppingPastTheLimitIsRefused_data();
    void pastingOrDroppingPastTheLimitIsRefused();
    void aSavedTextOpensAgain();
    void filesAreMeasuredByTheirCharacters_data();
    void filesAreMeasuredByTheirCharacters();

private:
    ProgramFixture m_app;
};

void TestLimits::typingPastTheLimitInsertsNothing()
{
    // Every count below (64, 63, 62) assumes this limit.
    QCOMPARE(TextLimit::maxCharacters(), 64); // this build's own limit is linked
    RichEdit *editor = m_app.editor();
    editor->setText(kFull);
    editor->setFocus();
    // Ctrl+End puts the caret after the last character, so "yz" and the Return would all be
    // appended beyond 64.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("yz"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), kFull);
    // Nothing was inserted, so the caret also stayed at the end.
    QCOMPARE(editor->selStart(), 64);

    // Typed over a selection, the text stays within the limit.
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    // The y replaces the one selected x, so the length stays at 64.
    QTest::keyClicks(editor, QStringLiteral("y"));
    QCOMPARE(editor->text(), QString(63, QLatin1Char('x')) + QLatin1Char('y'));
}

void TestLimits::pastingOrDroppingPastTheLimitIsRefused_data()
{
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("resultLength"); // 0: refused
    // 62 plus 3 makes 65.
    QTest::newRow("one past") << "abc" << 0;
    // A break counts once, whatever its bytes.
    QTest::newRow("CR LF folded: fits") << "a\r\n" << 64;
    // The pair folds to one break, giving 62 plus 3, which is 65.
    QTest::newRow("one past, breaks folded") << "a\r\nb" << 0;
}

void TestLimits::pastingOrDroppingPastTheLimitIsRefused()
{
    QFETCH(QString, inserted);
    QFETCH(int, resultLength);
    const QString before(62, QLatin1Char('x'));
    // The expected length counts CR LF as one character, as the editor does: "a\r\nb" gives 62 + 3
    // = 65.
    const qsizetype wouldBe
        = before.size() + QString(inserted).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size();
    const QString reason
        = QStringLiteral("The text would be %1 characters long; the editor holds at most 64 characters").arg(wouldBe);
    RichEdit *editor = m_app.editor();
    editor->setText(before);
    editor->setSelStart(62);

    QApplication::clipboard()->setText(inserted);
    SeenBox error;
    ModalScript paste;
    // Only a refused paste shows a box; the script answers it with OK and records its text and
    // caption in error.
    if (!resultLength)
        paste.answer(IDOK, &error);
    RUN_SCRIPTED(paste, m_app.choose("Paste1"));
    if (resultLength) {
        QCOMPARE(editor->textLength(), resultLength);
        // Rows that fit stop here; the drop checks below apply only to refused text.
        return;
    }
    QCOMPARE(error.text, QStringLiteral("Nothing was pasted. ") + reason + QLatin1Char('.'));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
    QCOMPARE(editor->text(), before);

    const Status dropped = editor->dropText(inserted, 0);
    // A drop returns its error as a Status with no box; unlike the paste message, this one has no
    // closing full stop.
    QCOMPARE(dropped.ok() ? QString() : dropped.error(), QStringLiteral("Nothing was dropped. ") + reason);
    QCOMPARE(editor->text(), before);

    // The pane's own text copied with Ctrl held, dropped within the pane.
    const QString own = before.left(62 - inserted.size()) + inserted.left(1).repeated(inserted.size());
    editor->setText(own);
    editor->select(0, inserted.size());
    const Status copied = editor->dropSelection(10, true);
    // Within the pane the error has no "Nothing was dropped." prefix.
    QCOMPARE(copied.ok() ? QString() : copied.error(),
        QStringLiteral("The text would be %1 characters long; the editor holds at most 64 characters")
            .arg(own.size() + inserted.size()));
    QCOMPARE(editor->text(), own);
}

void TestLimits::aSavedTextOpensAgain()
{
    // 64 characters, 16 of them breaks: 80 bytes on disk.
    const QString text = QStringLiteral("abc\n").repeated(16);
    m_app.editor()->setText(text);
    const QString path = m_app.tempPath(QStringLiteral("full.txt"));
    ModalScript save;
    save.chooseFile(path);
    RUN_SCRIPTED(save, m_app.choose("Saveas1"));
    // The file holds 64 + 16 = 80 bytes, one more than the characters for each break.
    QCOMPARE(readBytes(path).size(), 80);

    ModalScript reopen;
    // The first box the command shows is answered No, and then the saved file is chosen.
    reopen.answer(IDNO).chooseFile(path);
    RUN_SCRIPTED(reopen, m_app.choose("Open1"));
    QCOMPARE(m_app.editor()->text(), text);
}

void TestLimits::filesAreMeasuredByTheirCharacters_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // empty: it opens
    // 128 bytes, but each CR LF is one character, so 64 characters fit.
    QTest::newRow("64 characters in 128 bytes") << QByteArray("\r\n").repeated(64) << "";
    QTest::newRow("lone CRs count one each") << QByteArray("\r").repeated(64) << "";
    // 16 × 5 + 1 = 81 bytes, but 16 × 4 + 1 = 65 characters, one past.
    QTest::newRow("65 characters in 81 bytes")
        << QByteArray("abc\r\n").repeated(16) + "z"
        << "The file holds 65 characters; the editor holds at most 64 characters";
    // 129 bytes is above 128, twice the limit, so the file is refused by its size in bytes before
    // its characters are counted, even though it has only 65.
    QTest::newRow("more bytes than twice the limit")
        << QByteArray("\r\n").repeated(64) + "z"
        << "The file is 129 bytes long; the editor holds at most 64 characters";
}

void TestLimits::filesAreMeasuredByTheirCharacters()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const QString path = m_app.tempPath(QStringLiteral("doc.txt"));
    writeBytes(path, file);
    SeenBox error;
    ModalScript open;
    open.chooseFile(path);
    if (!reason.isEmpty())
        open.answer(IDOK, &error);
    RUN_SCRIPTED(open, m_app.choose("Open1"));
    if (reason.isEmpty()) {
        // An accepted file fills the editor to exactly 64 characters and becomes the current file.
        QCOMPARE(m_app.editor()->textLength(), 64);
        QCOMPARE(CurrentFileName, path);
    } else {
        // A refused open quotes the path, then the reason with a closing full stop, and leaves the
        // editor empty.
        QCOMPARE(error.text, QStringLiteral("Cannot open file \"%1\". %2.").arg(path, reason));
        QVERIFY(m_app.editor()->isEmpty());
    }
}

QTEST_MAIN(TestLimits)
#include "tst_limits.moc"

// The File menu through the real window: prompts, dialogs, captions,
// files on disk, and closing the program.
#include "files/filesystem.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/messagebox.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "support/unprivileged.h"

#include "dialogs/aboutwin.h"
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The question that New, Open and closing the window ask before dropping unsaved text; the tests
// compare the prompt's text against it.
const QString kPrompt = QStringLiteral("Do you want to save this Text file?");

// The window title expected while a document of that name or path is current; the tests pass
// "Untitled" for a text not yet saved.
QString captionFor(const QString &name)
{
    return QStringLiteral("Korvex VelNote - ") + name;
}
} // namespace

// Each test drives the real main window through its menu commands (m_app.choose), answers every
// message box and file dialog with a ModalScript, and then checks the editor, the title,
// CurrentFileName and the bytes on disk.
class TestFiles : public QObject {
    Q_OBJECT
private slots:
    // Every test starts the program afresh and stops it after, so no document name, text or dialog
    // state carries over.
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void newOnAnEmptyEditorDoesNothing();
    void newAnsweredYesSavesAndKeepsTheText();
    void newAnsweredNoClearsAndTheNextSaveAsks();
    void newAnsweredCancelChangesNothing();
    void openAsksYesNoAndLoads();
    void captionShowsAnyPath();
    void openProposesThePreviousFile();
    void saveWritesBackWithoutAsking();
    void saveWhoseFolderWentAwayProposesUntitled();
    void saveAsAlwaysProposesUntitledAndAddsTxt();
    void fileDialogsMatchEveryFile();
    void savedBytesAreWindows1252WithCrLf();
    void aFileKeepsItsLineBreaks_data();
    void aFileKeepsItsLineBreaks();
    void failedOpenChangesNothing();
    void failedSaveAsKeepsNameAndCaption();
    void failedSaveAsEndsOpenBeforeItsDialog();
    void unsavableCharactersShowOneErrorAndKeepTheFile();
    void fullDiskKeepsTheFile();
    void anotherProgramsChangesAreNotWrittenOverUnasked();
    void changesThatPutTheTimeBackAreSeen();
    void aRestoredFileIsStillOurs();
    void anInterruptedSaveIsToldOfOnce();
    void aNoticeNotSeenComesBack();
    void aCopyInMemorySaysItGoesAtRestart();
    void savesWhereNoLockWorks_data();
    void savesWhereNoLockWorks();
    void anotherCopysRewriteInPlaceIsWaitedForThenTold();
    void closing_data();
    void closing();
    void titleBarCloseAsksToo();
    void closeRequestsWaitWhileAboutIsOpen_data();
    void closeRequestsWaitWhileAboutIsOpen();
    void noSettingsFileIsReadOrWritten();
    void printWithoutADefaultPrinter();

private:
    void typeText(const QString &text);
    // Writes the file, then opens it with File > Open on an empty editor.
    void openFile(const QString &path, const QByteArray &content);
    ProgramFixture m_app;
};

// No prompt answer is scripted, so the editor must hold nothing unsaved, or the script meets a box
// it did not expect.
void TestFiles::openFile(const QString &path, const QByteArray &content)
{
    writeBytes(path, content);
    ModalScript open;
    open.chooseFile(path);
    RUN_SCRIPTED(open, m_app.choose("Open1"));
}

// Focus goes to the editor first, so the key clicks land there and count as the user's edits.
void TestFiles::typeText(const QString &text)
{
    m_app.editor()->setFocus();
    QTest::keyClicks(m_app.editor(), text);
}

// A text that came from a file and was never touched has nothing to save, so New shows neither a
// prompt nor a dialog, and the name and caption stay.
void TestFiles::newOnAnEmptyEditorDoesNothing()
{
    const QString path = m_app.tempPath(QStringLiteral("doc.txt"));
    openFile(path, "");
    QCOMPARE(velnote->windowTitle(), captionFor(path));

    ModalScript none; // no prompt, no dialog
    RUN_SCRIPTED(none, m_app.choose("New1"));
    QCOMPARE(velnote->windowTitle(), captionFor(path));
    QCOMPARE(CurrentFileName, path);
}

// Yes leads to the Save File dialog: the text is written and kept, and the chosen path becomes the
// document's name and caption.
void TestFiles::newAnsweredYesSavesAndKeepsTheText()
{
    typeText(QStringLiteral("keep me"));
    const QString path = m_app.tempPath(QStringLiteral("kept.txt"));
    SeenBox prompt;
    QString title;
    ModalScript script;
    script.answer(IDYES, &prompt).chooseFile(path, &title);
    RUN_SCRIPTED(script, m_app.choose("New1"));

    QCOMPARE(prompt.text, kPrompt);
    QCOMPARE(prompt.caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(prompt.flags, 0x2033u);
    QCOMPARE(title, QStringLiteral("Save File"));
    QCOMPARE(readBytes(path), QByteArray("keep me"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("keep me"));
    QCOMPARE(velnote->windowTitle(), captionFor(path));
    QCOMPARE(CurrentFileName, path);
}

// No drops the text and names the document "Untitled".
void TestFiles::newAnsweredNoClearsAndTheNextSaveAsks()
{
    typeText(QStringLiteral("drop me"));
    ModalScript script;
    script.answer(IDNO);
    RUN_SCRIPTED(script, m_app.choose("New1"));
    QCOMPARE(m_app.editor()->text(), QString());
    QCOMPARE(CurrentFileName, QStringLiteral("Untitled"));
    QCOMPARE(velnote->windowTitle(), captionFor(QStringLiteral("Untitled")));

    // Even with a file called "Untitled" in the working folder, Save asks where.
    const QString old = QDir::currentPath();
    // With the working folder moved, the bare name "Untitled" resolves into the test's temporary
    // folder; the old working folder is set back at the end.
    QDir::setCurrent(m_app.tempPath(QString()));
    writeBytes(QStringLiteral("Untitled"), "not mine");
    typeText(QStringLiteral("new"));
    QString title;
    ModalScript save;
    save.cancelDialog(&title);
    RUN_SCRIPTED(save, m_app.choose("Save1"));
    QCOMPARE(title, QStringLiteral("Save File"));
    QCOMPARE(readBytes(QStringLiteral("Untitled")), QByteArray("not mine"));
    QDir::setCurrent(old);
}

// Cancel keeps the text, and CurrentFileName stays empty as for a text never named, while the
// caption still reads "Untitled".
void TestFiles::newAnsweredCancelChangesNothing()
{
    typeText(QStringLiteral("stay"));
    ModalScript script;
    script.answer(IDCANCEL);
    RUN_SCRIPTED(script, m_app.choose("New1"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("stay"));
    QCOMPARE(velnote->windowTitle(), captionFor(QStringLiteral("Untitled")));
    QCOMPARE(CurrentFileName, QString());
}

// The first Open answers No and then cancels its dialog; the second answers No and picks the file,
// whose CR LF reads back as one LF.
void TestFiles::openAsksYesNoAndLoads()
{
    const QString path = m_app.tempPath(QStringLiteral("in.txt"));
    writeBytes(path, "line one\r\nline two");
    typeText(QStringLiteral("unsaved"));

    // No, then Cancel in the dialog: the text stays.
    SeenBox prompt;
    QString title;
    ModalScript cancelled;
    cancelled.answer(IDNO, &prompt).cancelDialog(&title);
    RUN_SCRIPTED(cancelled, m_app.choose("Open1"));
    QCOMPARE(prompt.flags, 0x2034u);
    QCOMPARE(prompt.text, kPrompt);
    QCOMPARE(title, QStringLiteral("Open File"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("unsaved"));

    ModalScript opened;
    opened.answer(IDNO).chooseFile(path);
    RUN_SCRIPTED(opened, m_app.choose("Open1"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("line one\nline two"));
    QCOMPARE(CurrentFileName, path);
    QCOMPARE(velnote->windowTitle(), captionFor(path));
}

// Qt treats "[*]" in a widget's title as the modified marker and leaves it out of what the
// platform window shows, so the QWindow's own title is read to check that the path comes through
// whole.
void TestFiles::captionShowsAnyPath()
{
    const QString path = m_app.tempPath(QStringLiteral("odd [*] name.txt"));
    openFile(path, "x");
    QCOMPARE(velnote->windowHandle()->title(), captionFor(path));
}

// The second dialog's first selected file must be the path opened before; the then() step reads it
// and rejects, so nothing is loaded.
void TestFiles::openProposesThePreviousFile()
{
    const QString path = m_app.tempPath(QStringLiteral("first.txt"));
    writeBytes(path, "");
    ModalScript first;
    first.chooseFile(path);
    RUN_SCRIPTED(first, m_app.choose("Open1"));

    QString proposed;
    ModalScript second;
    second.then([&](QWidget *w) {
        proposed = qobject_cast<QFileDialog *>(w)->selectedFiles().value(0);
        static_cast<QDialog *>(w)->reject();
    });
    RUN_SCRIPTED(second, m_app.choose("Open1"));
    QCOMPARE(proposed, path);
}

// Open leaves the caret at the start, so "new " goes in before "old"; Save then writes to the same
// path with no dialog at all.
void TestFiles::saveWritesBackWithoutAsking()
{
    const QString path = m_app.tempPath(QStringLiteral("went.txt"));
    openFile(path, "old");
    typeText(QStringLiteral("new "));

    ModalScript none;
    RUN_SCRIPTED(none, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), QByteArray("new old"));

    // The file went away: Save asks where, offering its name where it was.
    QVERIFY(QFile::remove(path));
    QString proposed;
    ModalScript asks;
    // proposed receives the path the dialog offered, and the same path is then chosen, so the file
    // is written again.
    asks.chooseFile(path, nullptr, &proposed);
    RUN_SCRIPTED(asks, m_app.choose("Save1"));
    QCOMPARE(proposed, path);
    QCOMPARE(readBytes(path), QByteArray("new old"));

    // A folder took its name: the same offer.
    QVERIFY(QFile::remove(path));
    // A folder now holds the document's name; choosing again.txt keeps the save away from that
    // folder.
    QVERIFY(QDir().mkdir(path));
    proposed.clear();
    ModalScript folderTaken;
    folderTaken.chooseFile(m_app.tempPath(QStringLiteral("again.txt")), nullptr, &proposed);
    RUN_SCRIPTED(folderTaken, m_app.choose("Save1"));
    QCOMPARE(proposed, path);
}

// With its folder gone, the old path is not offered; the dialog offers "Untitled.txt", and saving
// elsewhere writes the text.
void TestFiles::saveWhoseFolderWentAwayProposesUntitled()
{
    const QString folder = m_app.tempPath(QStringLiteral("sub"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/doc.txt");
    openFile(path, "old");
    QVERIFY(QDir(folder).removeRecursively());
    QString proposed;
    ModalScript script;
    script.chooseFile(m_app.tempPath(QStringLiteral("elsewhere.txt")), nullptr, &proposed);
    RUN_SCRIPTED(script, m_app.choose("Save1"));
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Untitled.txt"));
    QCOMPARE(readBytes(m_app.tempPath(QStringLiteral("elsewhere.txt"))), QByteArray("old"));
}

// Save As offers "Untitled.txt" whatever the current name is.
void TestFiles::saveAsAlwaysProposesUntitledAndAddsTxt()
{
    typeText(QStringLiteral("text"));
    const QString existing = m_app.tempPath(QStringLiteral("existing.txt"));
    writeBytes(existing, "overwrite me");

    QString proposed;
    ModalScript first;
    first.chooseFile(existing, nullptr, &proposed); // no overwrite question either
    RUN_SCRIPTED(first, m_app.choose("Saveas1"));
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Untitled.txt"));
    // Choosing an existing file writes over it; the script holds nothing after the choice, so any
    // further box would fail the test.
    QCOMPARE(readBytes(existing), QByteArray("text"));

    ModalScript second;
    // A name with no extension is saved with ".txt" added, and that full path becomes the title.
    second.chooseFile(m_app.tempPath(QStringLiteral("plain")), nullptr, &proposed);
    RUN_SCRIPTED(second, m_app.choose("Saveas1"));
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Untitled.txt"));
    const QString withExt = m_app.tempPath(QStringLiteral("plain.txt"));
    QCOMPARE(readBytes(withExt), QByteArray("text"));
    QCOMPARE(velnote->windowTitle(), captionFor(withExt));

    // Cancel writes nothing and changes nothing.
    typeText(QStringLiteral(" more"));
    ModalScript cancelled;
    cancelled.cancelDialog();
    RUN_SCRIPTED(cancelled, m_app.choose("Saveas1"));
    QCOMPARE(readBytes(withExt), QByteArray("text"));
    QCOMPARE(CurrentFileName, withExt);
}

// record runs once for each dialog: it points the dialog at the folder and waits up to 3000 ms for
// the list to hold three rows, since a QFileSystemModel fills in a folder in the background.
void TestFiles::fileDialogsMatchEveryFile()
{
    // Files with any name are listed, one without an extension too.
    const QString folder = m_app.tempPath(QStringLiteral("listed"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"README", "notes.txt", "data.bin"})
        writeBytes(folder + QLatin1Char('/') + QLatin1String(name), "x");
    QStringList seen;
    const auto record = [&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->setDirectory(folder);
        // The list is found by the object name Qt's own file dialog gives it.
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(view);
        QStringList listed;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                listed.clear();
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row)
                    listed << view->model()->index(row, 0, root).data().toString();
                // Sorted, so the comparison holds whatever order the model lists the files in.
                listed.sort();
                return listed.size() == 3;
            }(),
            3000);
        seen << dialog->windowTitle() + QLatin1Char('|') + listed.join(QLatin1Char(','));
        dialog->reject();
    };
    ModalScript script;
    script.then(record).then(record);
    RUN_SCRIPTED(script, {
        m_app.choose("Saveas1");
        m_app.choose("Open1");
    });
    QCOMPARE(seen, (QStringList{"Save File|README,data.bin,notes.txt", "Open File|README,data.bin,notes.txt"}));
}

// Each character here has a single byte in Windows-1252 and each LF is written as CR LF; the
// literal is split after "\x80" because "\x805" would read as one hex escape.
void TestFiles::savedBytesAreWindows1252WithCrLf()
{
    m_app.editor()->setText(QString::fromUtf16(u"caf\u00E9 \u20AC5\n\u00A9 \u2122\n"));
    const QString path = m_app.tempPath(QStringLiteral("cp.txt"));
    ModalScript script;
    script.chooseFile(path);
    RUN_SCRIPTED(script, m_app.choose("Saveas1"));
    QCOMPARE(readBytes(path),
        QByteArray("caf\xE9 \x80"
                   "5\r\n\xA9 \x99\r\n"));
}

// Each row is a file that must be saved back byte for byte, keeping its kind of line break or
// having none.
void TestFiles::aFileKeepsItsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("LF (a shell script)") << QByteArray("#!/bin/sh\necho hi\n");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("CR") << QByteArray("one\rtwo\r");
    QTest::newRow("no break") << QByteArray("one line");
}

void TestFiles::aFileKeepsItsLineBreaks()
{
    QFETCH(QByteArray, file);
    const QString path = m_app.tempPath(QStringLiteral("script.sh"));
    openFile(path, file);
    ModalScript none;
    RUN_SCRIPTED(none, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), file);

    // Only the edited bytes change, and Save As and the prompt's Save keep the kind.
    m_app.editor()->setFocus();
    // Ctrl+End puts the caret after the last character, so the typed text is appended.
    QTest::keyClick(m_app.editor(), Qt::Key_End, Qt::ControlModifier);
    typeText(QStringLiteral("# x"));
    ModalScript save;
    RUN_SCRIPTED(save, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), file + "# x");
    const QString other = m_app.tempPath(QStringLiteral("other.sh"));
    ModalScript saveAs;
    saveAs.chooseFile(other);
    RUN_SCRIPTED(saveAs, m_app.choose("Saveas1"));
    QCOMPARE(readBytes(other), file + "# x");
    const QString third = m_app.tempPath(QStringLiteral("third.sh"));
    ModalScript prompted;
    prompted.answer(IDYES).chooseFile(third);
    // New with unsaved text asks first; Yes saves to a third file, which must keep the same kind
    // of break.
    RUN_SCRIPTED(prompted, m_app.choose("New1"));
    QCOMPARE(readBytes(third), file + "# x");

    // A text that never came from a file gets CR LF.
    ModalScript cleared;
    cleared.answer(IDNO);
    RUN_SCRIPTED(cleared, m_app.choose("New1"));
    typeText(QStringLiteral("a"));
    // Return puts one break in a text that was never loaded from a file, and the save writes it as
    // CR LF.
    QTest::keyClick(m_app.editor(), Qt::Key_Return);
    typeText(QStringLiteral("b"));
    const QString fresh = m_app.tempPath(QStringLiteral("new.txt"));
    ModalScript saveNew;
    saveNew.chooseFile(fresh);
    RUN_SCRIPTED(saveNew, m_app.choose("Save1"));
    QCOMPARE(readBytes(fresh), QByteArray("a\r\nb"));
}

// Open on a path that does not exist: No to the prompt, the path chosen, then one error box with
// the system's message, while the text, name and title stay as they were.
void TestFiles::failedOpenChangesNothing()
{
    typeText(QStringLiteral("mine"));
    const QString missing = m_app.tempPath(QStringLiteral("gone.txt"));
    SeenBox error;
    ModalScript script;
    script.answer(IDNO).chooseFile(missing).answer(IDOK, &error);
    RUN_SCRIPTED(script, m_app.choose("Open1"));
    QCOMPARE(error.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    // Errors carry a different caption from the prompts, and a critical icon.
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
    QCOMPARE(error.icon, int(QMessageBox::Critical));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("mine"));
    QCOMPARE(CurrentFileName, QString());
    QCOMPARE(velnote->windowTitle(), captionFor(QStringLiteral("Untitled")));
}

// The chosen path lies under folders that do not exist, so creating it fails, and the name and
// title stay those of the opened file.
void TestFiles::failedSaveAsKeepsNameAndCaption()
{
    const QString path = m_app.tempPath(QStringLiteral("doc.txt"));
    openFile(path, "doc");

    const QString bad = m_app.tempPath(QStringLiteral("no/such/folder.txt"));
    SeenBox error;
    ModalScript script;
    script.chooseFile(bad).answer(IDOK, &error);
    RUN_SCRIPTED(script, m_app.choose("Saveas1"));
    QCOMPARE(error.text, QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(bad));
    QCOMPARE(CurrentFileName, path);
    QCOMPARE(velnote->windowTitle(), captionFor(path));
}

void TestFiles::failedSaveAsEndsOpenBeforeItsDialog()
{
    typeText(QStringLiteral("text"));
    // Yes, a save that fails, its error box, and then no open dialog (the
    // script would report it as unexpected).
    ModalScript script;
    script.answer(IDYES).chooseFile(m_app.tempPath(QStringLiteral("missing/x.txt"))).answer(IDOK);
    RUN_SCRIPTED(script, m_app.choose("Open1"));
    // The Open ends after the failed save: the text is neither replaced nor lost.
    QCOMPARE(m_app.editor()->text(), QStringLiteral("text"));
}

void TestFiles::unsavableCharactersShowOneErrorAndKeepTheFile()
{
    // Refused where it would come in: one error box, nothing pasted, the file as it was.
    const QString path = m_app.tempPath(QStringLiteral("doc.txt"));
    openFile(path, "on disk");
    // U+4E2D has no Windows-1252 byte, so the paste is refused before the text changes.
    QApplication::clipboard()->setText(QString::fromUtf16(u"\u4E2D"));
    SeenBox error;
    ModalScript paste;
    paste.answer(IDOK, &error);
    RUN_SCRIPTED(paste, m_app.choose("Paste1"));
    QVERIFY2(error.text.contains(QString::fromUtf16(u"cannot hold, such as \"\u4E2D\" (U+4e2d) at position 0")),
        qPrintable(error.text));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("on disk"));
    // With nothing pasted, the file still holds its old bytes after Save.
    ModalScript save;
    RUN_SCRIPTED(save, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), QByteArray("on disk"));
}

// old is 100 × 10 = 1000 bytes; the new text, saved with CR LF, comes to 10000 × 10 = 100000
// bytes, far over the 16 × 1024 = 16384-byte limit, so the write fails part way and the file must
// keep the old 1000 bytes.
void TestFiles::fullDiskKeepsTheFile()
{
    const QString path = m_app.tempPath(QStringLiteral("big.txt"));
    const QByteArray old = QByteArray("old line\r\n").repeated(100);
    openFile(path, old);
    m_app.editor()->setText(QStringLiteral("new line\n").repeated(10000));

    SeenBox error;
    ModalScript save;
    save.answer(IDOK, &error);
    runWithFileSizeLimit(16 * 1024, [&] {
        m_app.choose("Save1");
        return QString();
    });
    // The command runs inside runWithFileSizeLimit rather than through RUN_SCRIPTED, so whether
    // the script got through every step is checked with finished().
    QVERIFY(save.finished());
    QCOMPARE(error.text, QStringLiteral("Cannot create file \"%1\". File too large.").arg(path));
    QCOMPARE(readBytes(path), old);
}

void TestFiles::anotherProgramsChangesAreNotWrittenOverUnasked()
{
    const QString path = m_app.tempPath(QStringLiteral("shared.txt"));
    openFile(path, "mine");
    typeText(QStringLiteral("1"));
    // Our own saves never ask, the second one neither.
    ModalScript ours;
    // The second save must recognise the first one's write as the program's own and ask nothing.
    RUN_SCRIPTED(ours, {
        m_app.choose("Save1");
        m_app.choose("Save1");
    });
    QCOMPARE(readBytes(path), QByteArray("1mine"));

    // Another program writes to it: No writes nothing and keeps the text.
    writeBytes(path, "theirs");
    SeenBox question;
    ModalScript no;
    no.answer(IDNO, &question);
    RUN_SCRIPTED(no, m_app.choose("Save1"));
    QCOMPARE(
        question.text, QStringLiteral("The file was changed by another program since it was opened. Overwrite it?"));
    QCOMPARE(question.caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(question.flags, 0x2034u);
    QCOMPARE(readBytes(path), QByteArray("theirs"));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("1mine"));
    // Yes writes over the other program's bytes.
    ModalScript yes;
    yes.answer(IDYES);
    RUN_SCRIPTED(yes, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), QByteArray("1mine"));

    // Replaced by another file of the same size and times: Save as onto it asks too.
    const QString other = m_app.tempPath(QStringLiteral("other.txt"));
    // "2mine" is the same five-byte length as "1mine", and its times are copied from the document
    // before rename puts it in place, so only the fact that it is a different file under the same
    // name is left to notice.
    writeBytes(other, "2mine");
    struct stat st { };
    QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    QCOMPARE(rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    ModalScript replaced;
    replaced.chooseFile(path).answer(IDNO);
    RUN_SCRIPTED(replaced, m_app.choose("Saveas1"));
    QCOMPARE(readBytes(path), QByteArray("2mine"));

    // Save as onto a file other than the document's own asks nothing.
    writeBytes(other, "someone's");
    ModalScript elsewhere;
    elsewhere.chooseFile(other);
    RUN_SCRIPTED(elsewhere, m_app.choose("Saveas1"));
    QCOMPARE(readBytes(other), QByteArray("1mine"));
    // Saving onto another file makes it the document's name.
    QCOMPARE(CurrentFileName, other);
}

void TestFiles::changesThatPutTheTimeBackAreSeen()
{
    const QString path = m_app.tempPath(QStringLiteral("shared.txt"));
    const QByteArray name = QFile::encodeName(path);
    openFile(path, "mine");
    typeText(QStringLiteral("1"));

    // A chmod alone asks nothing.
    QCOMPARE(chmod(name.constData(), 0640), 0);
    ModalScript ours;
    RUN_SCRIPTED(ours, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), QByteArray("1mine"));

    // Another program writes as many bytes and puts the old time back (cp -p, rsync -t, tar).
    struct stat st { };
    // The times are read before the write: "yours" and "1mine" are both five bytes, and utimensat
    // puts the old times back, so neither size nor times show the change, yet Save must still ask.
    QCOMPARE(stat(name.constData(), &st), 0);
    writeBytes(path, "yours");
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QCOMPARE(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    SeenBox question;
    ModalScript asks;
    asks.answer(IDNO, &question);
    RUN_SCRIPTED(asks, m_app.choose("Save1"));
    QCOMPARE(
        question.text, QStringLiteral("The file was changed by another program since it was opened. Overwrite it?"));
    QCOMPARE(readBytes(path), QByteArray("yours"));
}

void TestFiles::anotherCopysRewriteInPlaceIsWaitedForThenTold()
{
    if (qEnvironmentVariableIsSet("VELNOTE_WITHOUT_LOCKS"))
        QSKIP("no lock to wait for where locks fail; the run with locks covers it");
    // Another copy of the program rewrites the file in place (it has two
    // names), held after its first MiB: neither an Open nor a Save here may
    // meet its half-written bytes.
    const QString path = m_app.tempPath(QStringLiteral("shared.txt"));
    // old is 13 × 400000 = 5200000 bytes and theirs 16 × 300000 = 4800000, so the helper is still
    // writing long after its first MiB.
    const QByteArray old = QByteArray("an old line\r\n").repeated(400000);
    openFile(path, old);
    QCOMPARE(
        link(QFile::encodeName(path).constData(), QFile::encodeName(m_app.tempPath("shared-link.txt")).constData()), 0);
    const QByteArray theirs = QByteArray("their new line\r\n").repeated(300000);
    QProcess other;
    // SAVE_FILE is given "-" and reads the new content from its standard input, which gets one MiB
    // now and the rest later.
    other.start(QStringLiteral(SAVE_FILE), {path, QStringLiteral("-")});
    other.write(theirs.left(1 << 20));
    QByteArray said;
    // Output is gathered until the helper reports its first MiB written, giving up when 30 s pass
    // with nothing to read.
    while (!said.contains("wrote 1048576") && other.waitForReadyRead(30000))
        said += other.readAllStandardOutput();
    QVERIFY2(said.contains("wrote 1048576"), said.constData());

    // Save sees the file changed, and asks; told to go on, it waits for the other, then says why it did not.
    m_app.editor()->setText(QStringLiteral("mine"));
    SeenBox asked;
    SeenBox saveError;
    ModalScript save;
    // Yes to the overwrite question, then OK on the error box that follows.
    save.answer(IDYES, &asked).answer(IDOK, &saveError);
    RUN_SCRIPTED(save, m_app.choose("Save1"));
    QCOMPARE(asked.text, QStringLiteral("The file was changed by another program since it was opened. Overwrite it?"));
    QCOMPARE(saveError.text,
        QStringLiteral("Cannot create file \"%1\". Another program is reading or writing the file.").arg(path));
    SeenBox openError;
    ModalScript open;
    open.answer(IDNO).chooseFile(path).answer(IDOK, &openError);
    // The window keeps answering while the Open waits, with the wait cursor.
    bool waitCursorSeen = false;
    // The timer checks the override cursor every 50 ms while the Open runs; it can only fire if
    // the event loop keeps turning during the wait.
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        waitCursorSeen = waitCursorSeen || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    look.start(50);
    RUN_SCRIPTED(open, m_app.choose("Open1"));
    look.stop();
    QVERIFY(waitCursorSeen);
    QCOMPARE(openError.text, QStringLiteral("Cannot open file \"%1\". Another program is writing the file.").arg(path));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("mine"));

    // Once it is done, Save asks before writing over what it wrote.
    other.write(theirs.mid(1 << 20));
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(60000));
    // The helper's last output line must end with "saved", and the file must then hold all of its
    // bytes.
    QVERIFY(other.readAllStandardOutput().trimmed().endsWith("saved"));
    QVERIFY(readBytes(path) == theirs);
    SeenBox overwrite;
    ModalScript again;
    again.answer(IDYES, &overwrite);
    // The file now holds bytes the document never saw, so Save asks again; reading through the
    // second name shows the file was rewritten in place.
    RUN_SCRIPTED(again, m_app.choose("Save1"));
    QCOMPARE(
        overwrite.text, QStringLiteral("The file was changed by another program since it was opened. Overwrite it?"));
    QCOMPARE(readBytes(m_app.tempPath("shared-link.txt")), QByteArray("mine"));
}

void TestFiles::aRestoredFileIsStillOurs()
{
    // Rewritten in place (it has another name too), on a disk that fills up:
    // the old bytes are put back, and that write is ours.
    const QString path = m_app.tempPath(QStringLiteral("restored.txt"));
    const QByteArray old = QByteArray("old line\r\n").repeated(100);
    openFile(path, old);
    QCOMPARE(
        link(QFile::encodeName(path).constData(), QFile::encodeName(m_app.tempPath("restored-link.txt")).constData()),
        0);
    m_app.editor()->setText(QStringLiteral("new line\n").repeated(10000));
    SeenBox error;
    ModalScript full;
    full.answer(IDOK, &error);
    // The same limit as before: the 100000 new bytes fail part way through, and the error tells
    // that the old 1000 bytes were put back.
    runWithFileSizeLimit(16 * 1024, [&] {
        m_app.choose("Save1");
        return QString();
    });
    QVERIFY(full.finished());
    QCOMPARE(error.text,
        QStringLiteral("Cannot create file \"%1\". File too large. The file's old content was restored.").arg(path));
    QCOMPARE(readBytes(path), old);

    // With room again, Save writes without a question.
    ModalScript none;
    RUN_SCRIPTED(none, m_app.choose("Save1"));
    // The file was opened with CR LF breaks, so each of the 10000 lines is written with CR LF.
    QCOMPARE(readBytes(path), QByteArray("new line\r\n").repeated(10000));
}

namespace {
// A save that rewrites `path` in place and ends after its first block, as a
// killed or crashed program would.
void interruptedRewrite(const QString &path)
{
    // Only the forked child starts the save, so the test program itself keeps running after the
    // save ends.
    const pid_t child = fork();
    if (child == 0) {
        const QByteArray block(4096, 'n');
        // The sink writes one 4096-byte block, then _exit(0) ends the child mid-save, skipping
        // destructors and exit handlers; status 0 shows the sink was reached.
        FileSystem::replaceKeepingWhatItWas(path, [&](const FileSystem::ByteSink &sink) {
            sink(block.constData(), block.size());
            _exit(0);
            return false;
        });
        // Reached only if replaceKeepingWhatItWas returns without calling the sink; the parent
        // reads status 1 as a failure.
        _exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
} // namespace

void TestFiles::anInterruptedSaveIsToldOfOnce()
{
    const QString folder = m_app.tempPath(QStringLiteral("docs"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/doc.txt");
    const QByteArray old = QByteArray("old line\r\n").repeated(1000);
    writeBytes(path, old);
    // The second name makes the save rewrite the file in place, so the interrupted save leaves a
    // copy of the old bytes beside it.
    QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.txt").constData()), 0);
    interruptedRewrite(path);
    // The file now begins with the block the child wrote before it ended.
    QVERIFY(readBytes(path).startsWith(QByteArray(4096, 'n')));
    // copies lists the hidden files with "velnote" in their names; one interruption must leave
    // exactly one.
    const auto copies
        = [&] { return QDir(folder).entryList({QStringLiteral("*velnote*")}, QDir::Files | QDir::Hidden); };
    QCOMPARE(copies().size(), 1);

    // Opened: a warning says where the old content is.
    const QString unseen = folder + QLatin1Char('/') + copies().first();
    SeenBox warning;
    ModalScript open;
    open.chooseFile(path).answer(IDOK, &warning);
    RUN_SCRIPTED(open, m_app.choose("Open1"));
    QCOMPARE(warning.text,
        QStringLiteral("A save of this file was interrupted. The content it had before is kept in \"%1\".")
            .arg(unseen));
    // Seen, it takes a name of its own.
    QCOMPARE(copies().size(), 1);
    const QString copy = folder + QLatin1Char('/') + copies().first();
    // Once the warning is closed, the same copy, still the only one, carries ".velnote-kept-" in
    // its name and holds the old bytes.
    QVERIFY2(copy.contains(QStringLiteral(".velnote-kept-")), qPrintable(copy));
    QCOMPARE(warning.caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(warning.flags, 0x2030u);
    QCOMPARE(readBytes(copy), old);

    // Once: neither opening it again nor saving it says so again, and the copy stays.
    m_app.editor()->setText(QString());
    ModalScript again;
    again.chooseFile(path);
    RUN_SCRIPTED(again, m_app.choose("Open1"));
    m_app.editor()->setText(QStringLiteral("mine"));
    ModalScript save;
    RUN_SCRIPTED(save, m_app.choose("Save1"));
    QCOMPARE(readBytes(path), QByteArray("mine"));
    QCOMPARE(readBytes(copy), old);

    // Interrupted again, the next save says so (once the user chose to write over what it left).
    interruptedRewrite(path);
    SeenBox saving;
    ModalScript told;
    // The file changed under the document, so Save first asks to overwrite (Yes), then tells of
    // the interruption (OK); the new interruption's copy makes two.
    told.answer(IDYES).answer(IDOK, &saving);
    RUN_SCRIPTED(told, m_app.choose("Save1"));
    QVERIFY2(saving.text.startsWith(QStringLiteral("A save of this file was interrupted.")), qPrintable(saving.text));
    QCOMPARE(readBytes(path), QByteArray("mine"));
    QCOMPARE(copies().size(), 2);
}

void TestFiles::aNoticeNotSeenComesBack()
{
    // The program ends while it tells of a copy of old bytes: opened again,
    // under any of the file's names, it tells again, until the box is closed.
    const QString folder = m_app.tempPath(QStringLiteral("told"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/doc.txt");
    const QString other = folder + QStringLiteral("/other.txt");
    const QByteArray old = QByteArray("old line\r\n").repeated(1000);
    writeBytes(path, old);
    QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    interruptedRewrite(path);
    // Before its notice is seen, the copy carries "-old-" in its name.
    const QStringList copies
        = QDir(folder).entryList({QStringLiteral(".doc.txt.velnote-old-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(copies.size(), 1);
    const QString told
        = QStringLiteral("A save of this file was interrupted. The content it had before is kept in \"%1\".")
              .arg(folder + QLatin1Char('/') + copies.first());

    // OPEN_FILE prints "box: " and the text of a box it shows; the loop waits for one whole line,
    // or for 30 s without output.
    QProcess program;
    program.start(QStringLiteral(OPEN_FILE), {path});
    while (!program.canReadLine() && program.waitForReadyRead(30000)) { }
    QCOMPARE(QString::fromLocal8Bit(program.readLine().trimmed()), QStringLiteral("box: ") + told);
    // SIGKILL ends the helper with its box still open, so the notice is never marked as seen.
    QCOMPARE(::kill(pid_t(program.processId()), SIGKILL), 0);
    QVERIFY(program.waitForFinished());

    SeenBox again;
    ModalScript underItsOtherName;
    // Opened under its other name, the file brings back the same notice, naming the same copy.
    underItsOtherName.chooseFile(other).answer(IDOK, &again);
    RUN_SCRIPTED(underItsOtherName, m_app.choose("Open1"));
    QCOMPARE(again.text, told);
    m_app.editor()->setText(QString());
    ModalScript seen; // no box this time
    seen.chooseFile(path);
    RUN_SCRIPTED(seen, m_app.choose("Open1"));
    // Once the box is closed, the copy is renamed with "-kept-" and still holds the old bytes.
    QCOMPARE(
        readBytes(folder + QLatin1Char('/')
            + QDir(folder).entryList({QStringLiteral(".doc.txt.velnote-kept-*")}, QDir::Files | QDir::Hidden).value(0)),
        old);
}

void TestFiles::aCopyInMemorySaysItGoesAtRestart()
{
    // The file's folder is held in memory (tmpfs): so is the copy beside it, which a restart empties.
    const QString folder = m_app.tempPath(QStringLiteral("inmemory"));
    QVERIFY(QDir().mkdir(folder));
    // Mounting needs root; elsewhere the test is skipped. The tmpfs is 1 MiB, room for the
    // 10000-byte file and its copy.
    if (geteuid() != 0 || mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") != 0)
        VELNOTE_SKIP_LACKING("cannot mount a file system here (needs root)");
    // The guard detaches the mount however the test ends, failures included.
    const auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    const QString path = folder + QStringLiteral("/doc.txt");
    writeBytes(path, QByteArray("old line\r\n").repeated(1000));
    QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.txt").constData()), 0);
    interruptedRewrite(path);
    const QString copy = folder + QLatin1Char('/')
        + QDir(folder).entryList({QStringLiteral(".doc.txt.velnote-old-*")}, QDir::Files | QDir::Hidden).value(0);
    SeenBox warning;
    ModalScript open;
    open.chooseFile(path).answer(IDOK, &warning);
    RUN_SCRIPTED(open, m_app.choose("Open1"));
    QCOMPARE(warning.text,
        QStringLiteral("A save of this file was interrupted. The content it had before is kept in \"%1\". The folder "
                       "of \"%1\" is emptied when the computer restarts: move it elsewhere to keep it.")
            .arg(copy));
}

void TestFiles::savesWhereNoLockWorks_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced by a new file") << false;
    QTest::newRow("rewritten in place") << true;
}

void TestFiles::savesWhereNoLockWorks()
{
    // Run bare, and again with every flock failing (tst_files_without_locks):
    // Save says nothing, writes the text and leaves no file of its own anywhere.
    QFETCH(bool, inPlace);
    // Each data row gets its own four folders, so the second row starts with empty ones.
    const QString folder = m_app.tempPath(QStringLiteral("nolocks-%1").arg(inPlace));
    const QString cache = folder + QStringLiteral("-cache");
    const QString tmp = folder + QStringLiteral("-tmp");
    const QString state = folder + QStringLiteral("-state");
    for (const QString &made : {folder, cache, tmp, state})
        QVERIFY(QDir().mkdir(made));
    const QString path = folder + QStringLiteral("/doc.txt");
    // In the run without locks, a probe first checks that flock really fails, with ENOLCK.
    if (qEnvironmentVariableIsSet("VELNOTE_WITHOUT_LOCKS")) {
        writeBytes(path, "probe");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        const int why = errno;
        ::close(fd);
        QCOMPARE(locked, -1);
        QCOMPARE(why, ENOLCK);
    }
    // The three variables point at empty folders, so any file a save leaves in a cache, temporary
    // or state location shows up; the guard restores the old values.
    const QByteArray before[] = {qgetenv("XDG_CACHE_HOME"), qgetenv("TMPDIR"), qgetenv("XDG_STATE_HOME")};
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", before[0]);
        qputenv("TMPDIR", before[1]);
        qputenv("XDG_STATE_HOME", before[2]);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    openFile(path, "old");
    QStringList names = {QStringLiteral("doc.txt")};
    if (inPlace) {
        QCOMPARE(link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.txt").constData()), 0);
        names << QStringLiteral("other.txt");
    }
    // Each save adds one 'x' at the start, so save n leaves n x's followed by "old"; the folder
    // must list only the document's own names, sorted as "doc.txt" then "other.txt", and the three
    // other folders must stay empty.
    for (int save = 0; save < 3; ++save) {
        typeText(QStringLiteral("x"));
        ModalScript none;
        RUN_SCRIPTED(none, m_app.choose("Save1"));
        QCOMPARE(readBytes(path), QByteArray(save + 1, 'x') + "old");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), names);
        for (const QString &elsewhere : {cache, tmp, state}) {
            QDirIterator left(elsewhere, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            // On failure, the message names the first file left behind.
            QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
        }
    }
}

void TestFiles::closing_data()
{
    QTest::addColumn<QString>("text");
    // The prompt's answer, then the save dialog: 1 saves, 0 cancels, 2 picks a folder that does not exist.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");

    // An empty text closes at once, with no prompt and no file written.
    QTest::newRow("empty closes at once") << "" << QList<int>{} << true << false;
    QTest::newRow("no") << "text" << QList<int>{IDNO} << true << false;
    QTest::newRow("cancel") << "text" << QList<int>{IDCANCEL} << false << false;
    QTest::newRow("yes and saved") << "text" << QList<int>{IDYES, 1} << true << true;
    // Unsaved text is never dropped by a cancelled save.
    QTest::newRow("yes, save cancelled") << "text" << QList<int>{IDYES, 0} << false << false;
    // The chosen path lies under a missing folder, so the save fails, its error box is dismissed,
    // and the window stays open.
    QTest::newRow("yes, save failed") << "text" << QList<int>{IDYES, 2} << false << false;
}

void TestFiles::closing()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, answers);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    m_app.editor()->setText(text);
    // Each row saves to a file named after its data tag, so a file left by one row cannot pass
    // another.
    const QString path = m_app.tempPath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".txt"));
    SeenBox prompt;
    ModalScript script;
    if (!answers.isEmpty())
        script.answer(answers[0], &prompt);
    // The second answer, when given, picks the dialog step: 0 cancels, 1 saves, 2 chooses a
    // missing folder and dismisses the error.
    if (answers.size() > 1 && answers[1] == 0)
        script.cancelDialog();
    if (answers.size() > 1 && answers[1] == 1)
        script.chooseFile(path);
    if (answers.size() > 1 && answers[1] == 2)
        script.chooseFile(m_app.tempPath(QStringLiteral("missing/x.txt"))).answer(IDOK);
    RUN_SCRIPTED(script, m_app.choose("ExitA1"));
    // The prompt's flags are checked only in rows where the prompt was shown.
    if (!answers.isEmpty())
        QCOMPARE(prompt.flags, 0x2033u);
    // A window no longer visible counts as closed.
    QCOMPARE(!velnote->isVisible(), closed);
    QCOMPARE(QFile::exists(path), saved);
    // The saved text has no line breaks, so its Latin-1 bytes are exactly the file's bytes.
    if (saved)
        QCOMPARE(readBytes(path), text.toLatin1());
}

namespace {
// What the window manager's close box and Alt+F4 send: a close request to the window.
bool closeFromWindowManager(QWidget *window)
{
    // A QCloseEvent starts out accepted and comes back not accepted only if the close is refused;
    // sent to the QWindow rather than the widget, it goes the way a request from the platform
    // does.
    QCloseEvent request;
    QApplication::sendEvent(window->windowHandle(), &request);
    return request.isAccepted();
}
} // namespace

void TestFiles::titleBarCloseAsksToo()
{
    // Text set in the editor makes the close ask first; Cancel must keep the window open.
    m_app.editor()->setText(QStringLiteral("text"));
    SeenBox prompt;
    ModalScript script;
    script.answer(IDCANCEL, &prompt);
    bool closed = true;
    RUN_SCRIPTED(script, closed = closeFromWindowManager(velnote));
    QVERIFY(!closed);
    QCOMPARE(prompt.text, kPrompt);
    QVERIFY(velnote->isVisible());
}

void TestFiles::closeRequestsWaitWhileAboutIsOpen_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("with text: no prompt hidden behind the About window") << "text";
    QTest::newRow("empty: the program does not end") << "";
}

// While About is open the main window is disabled; a close request is then refused without any
// prompt, with or without text, and the window stays shown.
void TestFiles::closeRequestsWaitWhileAboutIsOpen()
{
    QFETCH(QString, text);
    m_app.editor()->setText(text);
    m_app.choose("About1");
    QVERIFY(!velnote->isEnabled());
    ModalScript none; // no prompt may appear
    bool closed = true;
    RUN_SCRIPTED(none, closed = closeFromWindowManager(velnote));
    QVERIFY(!closed);
    QVERIFY(velnote->isVisible());

    // Given back, the main window closes as usual.
    aboutwin->close();
    ModalScript script;
    // With text, the prompt now appears, and No lets the window close.
    if (!text.isEmpty())
        script.answer(IDNO);
    RUN_SCRIPTED(script, closed = closeFromWindowManager(velnote));
    QVERIFY(closed);
    QVERIFY(!velnote->isVisible());
}

void TestFiles::noSettingsFileIsReadOrWritten()
{
    // A history the user's Qt programs left: ours neither reads nor changes it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(config));
    const QString elsewhere = m_app.tempPath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    // lastVisited and history are the keys Qt's file dialog keeps in QtProject.conf; both point at
    // a folder the dialog must never be shown.
    const QByteArray conf = "[FileDialog]\nlastVisited=file://" + QFile::encodeName(elsewhere) + "\nhistory=file://"
        + QFile::encodeName(elsewhere) + "\n";
    writeBytes(config + QStringLiteral("/QtProject.conf"), conf);
    // listing records every entry under the config folder with its size, so any file added,
    // removed or resized shows up.
    const auto listing = [&] {
        QStringList entries;
        QDirIterator it(config, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
        }
        return entries;
    };
    const QStringList before = listing();

    const QString path = m_app.tempPath(QStringLiteral("settings.txt"));
    QString history;
    ModalScript script;
    // The Save As dialog's history is read before the file is chosen and accepted.
    script.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        history = dialog->history().join(QLatin1Char(','));
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    m_app.editor()->setText(QStringLiteral("x"));
    RUN_SCRIPTED(script, m_app.choose("Saveas1"));
    m_app.editor()->setText(QString());
    openFile(path, "x");
    m_app.stop(); // the dialogs are destroyed: Qt's would write its state now
    QVERIFY2(!history.contains(elsewhere), qPrintable(history));
    QCOMPARE(listing(), before);
    QCOMPARE(readBytes(config + QStringLiteral("/QtProject.conf")), conf);
    // Started again, since cleanup will stop the program.
    m_app.start();
}

void TestFiles::printWithoutADefaultPrinter()
{
    // Skipped where a default printer exists; otherwise Print shows one error box with that
    // message and a different caption from the prompts.
    if (!QPrinterInfo::defaultPrinter().isNull())
        VELNOTE_SKIP_LACKING("this machine has a default printer");
    typeText(QStringLiteral("to paper"));
    SeenBox error;
    ModalScript script;
    script.answer(IDOK, &error);
    RUN_SCRIPTED(script, m_app.choose("Print1"));
    QCOMPARE(error.text, QStringLiteral("There is no default printer currently selected."));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
}

VELNOTE_TEST_MAIN(TestFiles)
#include "tst_files.moc"

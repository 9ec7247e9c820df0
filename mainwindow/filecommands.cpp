// File menu: the document's life cycle and the close of the main window.
#include "app/shared.h"
#include "files/filesystem.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/errors.h"
#include "platform/filedialogs.h"
#include "platform/messagebox.h"
#include "platform/printing.h"
#include "platform/printjob.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>

namespace {
const QString kUntitled = QStringLiteral("Untitled");

int askSaveChanges(unsigned buttons)
{
    using namespace MessageBoxFlags;
    return MessageBoxA(
        QStringLiteral("Do you want to save this Text file?"), AppCaption, TaskModal | IconWarning | buttons);
}

// Open and Save as always store full paths; the "Untitled" placeholder never names a file.
bool namesExistingFile(const QString &name)
{
    const QFileInfo info(name);
    return !name.isEmpty() && QDir::isAbsolutePath(name) && info.exists() && !info.isDir();
}
bool hasFolder(const QString &name)
{
    return QDir::isAbsolutePath(name) && QFileInfo(name).absoluteDir().exists();
}
} // namespace

void Tvelnote::saveTo(const QString &path)
{
    tellOfOldCopies(path);
    FileSystem::FileStamp written;
    const Status saved = m_editpanel->saveToFile(path, &written);
    // A failed save may still have written the file (its old bytes put back):
    // a later save must not take that for another program's doing.
    if (written.valid() && (saved.ok() || isDocumentFile(path)))
        m_fileStamp = written;
    raiseOnFailure(saved);
}

void Tvelnote::tellOfOldCopies(const QString &path)
{
    const QStringList copies = FileSystem::oldCopies(path);
    if (copies.isEmpty())
        return;
    QString text = QStringLiteral("A save of this file was interrupted. The content it had before is kept in \"%1\".")
                       .arg(copies.join(QStringLiteral("\", \"")));
    QStringList lost;
    for (const QString &copy : copies)
        if (FileSystem::emptiedAtRestart(copy))
            lost << copy;
    if (!lost.isEmpty())
        text += QStringLiteral(
            " The folder of \"%1\" is emptied when the computer restarts: move it elsewhere to keep it.")
                    .arg(lost.join(QStringLiteral("\", \"")));
    using namespace MessageBoxFlags;
    MessageBoxA(text, AppCaption, TaskModal | IconWarning | Ok);
    // Only once the box is closed: a program ended while it shows tells of them again.
    FileSystem::oldCopiesSeen(path, copies);
}

bool Tvelnote::isDocumentFile(const QString &path) const
{
    // Only the document's own file has a stamp; "Untitled" names none.
    const QString file = QFileInfo(path).canonicalFilePath();
    return !file.isEmpty() && QDir::isAbsolutePath(CurrentFileName)
        && file == QFileInfo(CurrentFileName).canonicalFilePath();
}

bool Tvelnote::mayOverwrite(const QString &path)
{
    if (!isDocumentFile(path) || FileSystem::unchangedSince(path, m_fileStamp))
        return true;
    using namespace MessageBoxFlags;
    return MessageBoxA(QStringLiteral("The file was changed by another program since it was opened. Overwrite it?"),
               AppCaption, TaskModal | IconWarning | YesNo)
        == IDYES;
}

bool Tvelnote::Saveas1Click()
{
    return saveAs(QStringLiteral("Untitled.txt"));
}

bool Tvelnote::saveAs(const QString &proposal)
{
    m_saved->setTitle(QStringLiteral("Save File"));
    m_saved->setFileName(proposal);
    if (!m_saved->execute())
        return false;
    const QString path = m_saved->fileName();
    if (!mayOverwrite(path))
        return false;
    saveTo(path);
    CurrentFileName = path;
    setDocumentCaption(CurrentFileName);
    return true;
}

void Tvelnote::Save1Click()
{
    if (namesExistingFile(CurrentFileName)) {
        if (mayOverwrite(CurrentFileName))
            saveTo(CurrentFileName);
    } else if (hasFolder(CurrentFileName))
        saveAs(CurrentFileName); // the file went away: offer its name where it was
    else
        Saveas1Click();
}

void Tvelnote::New1Click()
{
    if (m_editpanel->isEmpty())
        return;
    switch (askSaveChanges(MessageBoxFlags::YesNoCancel)) {
    case IDYES:
        Saveas1Click();
        break;
    case IDNO:
        m_editpanel->setText(QString());
        CurrentFileName = kUntitled;
        setDocumentCaption(kUntitled);
        break;
    default:
        break;
    }
}

void Tvelnote::Open1Click()
{
    if (!m_editpanel->isEmpty() && askSaveChanges(MessageBoxFlags::YesNo) == IDYES)
        Saveas1Click();

    m_opend->setTitle(QStringLiteral("Open File"));
    if (!m_opend->execute())
        return;
    const QString path = m_opend->fileName();
    FileSystem::FileStamp read;
    raiseOnFailure(m_editpanel->loadFromFile(path, &read));
    m_fileStamp = read;
    CurrentFileName = path;
    setDocumentCaption(CurrentFileName);
    tellOfOldCopies(path);
}

void Tvelnote::Print1Click()
{
    raiseOnFailure(m_printJob->available());
    Result<std::unique_ptr<QPrinter>> printer = defaultPrinter();
    raiseOnFailure(printer);
    raiseOnFailure(m_printJob->start(m_editpanel->printout(), QStringLiteral("VelNote"), std::move(printer.value())));
}

void Tvelnote::ExitA1Click()
{
    close();
}

void Tvelnote::FormClose(CloseAction &action)
{
    if (m_editpanel->isEmpty())
        return;
    switch (askSaveChanges(MessageBoxFlags::YesNoCancel)) {
    case IDYES:
        // Unsaved text is never dropped: a cancelled save keeps the window open.
        if (!Saveas1Click())
            action = caNone;
        break;
    case IDCANCEL:
        action = caNone;
        break;
    default:
        break;
    }
}

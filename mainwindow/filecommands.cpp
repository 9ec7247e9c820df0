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

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QSessionManager>
#include <QStandardPaths>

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

// Where the text goes when a session ends with no one to ask, and the list of
// those kept there that no start has named yet.
QString sessionCopiesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/velnote/unsaved");
}
QString untoldList()
{
    return sessionCopiesFolder() + QStringLiteral("/untold");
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

void Tvelnote::SessionEnding(QSessionManager &manager)
{
    m_sessionSettled = false;
    if (m_editpanel->isEmpty()) {
        m_sessionSettled = true;
        return;
    }
    if (!manager.allowsInteraction()) {
        // Nobody may be asked: keep the text, or keep the session from ending.
        m_sessionSettled = keepForNextStart();
        if (!m_sessionSettled)
            manager.cancel();
        return;
    }
    switch (askSaveChanges(MessageBoxFlags::YesNoCancel)) {
    case IDYES: {
        bool saved = false;
        runCommand([&] { saved = Saveas1Click(); });
        m_sessionSettled = saved;
        break;
    }
    case IDNO:
        m_sessionSettled = true;
        break;
    default:
        break;
    }
    // Unsaved text is never dropped unasked: Cancel, or a save that did not
    // happen, asks the session manager to cancel the log-off.
    if (!m_sessionSettled)
        manager.cancel();
}

bool Tvelnote::keepForNextStart()
{
    const QString folder = sessionCopiesFolder();
    const QString name = namesExistingFile(CurrentFileName) ? QFileInfo(CurrentFileName).fileName() : kUntitled;
    const QString copy = folder + QLatin1Char('/') + name + QLatin1Char(' ')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) + QStringLiteral(".txt");
    if (!QDir().mkpath(folder) || !m_editpanel->saveToFile(copy).ok())
        return false;
    QFile untold(untoldList());
    const QByteArray line = QFile::encodeName(QFileInfo(copy).fileName()) + '\n';
    return untold.open(QIODevice::Append) && untold.write(line) == line.size() && untold.flush();
}

void Tvelnote::tellOfSessionCopies()
{
    QFile untold(untoldList());
    if (!untold.open(QIODevice::ReadOnly))
        return;
    QStringList copies;
    for (const QByteArray &line : untold.readAll().split('\n')) {
        const QString copy = sessionCopiesFolder() + QLatin1Char('/') + QFile::decodeName(line);
        if (!line.isEmpty() && QFileInfo(copy).isFile())
            copies << copy;
    }
    untold.close();
    if (!copies.isEmpty()) {
        using namespace MessageBoxFlags;
        MessageBoxA(QStringLiteral("The session ended while this text was not saved. It is kept in \"%1\".")
                        .arg(copies.join(QStringLiteral("\", \""))),
            AppCaption, TaskModal | IconWarning | Ok);
    }
    // Seen: named only once. A start that ends before this point names them again.
    untold.remove();
}

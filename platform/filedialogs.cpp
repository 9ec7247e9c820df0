#include "platform/filedialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {
// Qt's file dialog keeps its history and last folder in a settings file it
// reads when made and writes when destroyed. The program keeps nothing
// between runs, and uses no settings of its own: every settings path leads
// under /dev/null, where nothing can be read or made, so the dialog's state
// lives in memory only, for this run.
void keepDialogStateInMemory()
{
    static const bool done = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        }
        return true;
    }();
    Q_UNUSED(done);
}

// The completer's list can outlive the dialog that showed it and swallow the next key.
void closeCompleterPopups(QFileDialog *dialog)
{
    for (QCompleter *completer : dialog->findChildren<QCompleter *>()) {
        if (completer->popup() && completer->popup()->isVisible())
            completer->popup()->hide();
    }
}
} // namespace

FileDialog::FileDialog(Kind kind, QWidget *owner) : QObject(owner), m_kind(kind), m_owner(owner)
{
}

QFileDialog *FileDialog::dialog()
{
    if (!m_dialog) {
        keepDialogStateInMemory();
        m_dialog = new QFileDialog(m_owner);
        connect(m_dialog, &QDialog::finished, m_dialog, [d = m_dialog] { closeCompleterPopups(d); });
        m_dialog->setObjectName(m_kind == Open ? QStringLiteral("opend") : QStringLiteral("saved"));
        m_dialog->setOption(QFileDialog::DontUseNativeDialog);
        m_dialog->setNameFilter(QStringLiteral("All Files (*)"));
        // A name typed in the open dialog need not exist: opening it then reports why it failed.
        m_dialog->setFileMode(QFileDialog::AnyFile);
        if (m_kind == Save) {
            m_dialog->setAcceptMode(QFileDialog::AcceptSave);
            m_dialog->setOption(QFileDialog::DontConfirmOverwrite);
        }
    }
    return m_dialog;
}

bool FileDialog::execute()
{
    QFileDialog *d = dialog();
    d->setWindowTitle(m_title);
    d->setDefaultSuffix(m_defaultExt);
    if (!m_fileName.isEmpty())
        d->selectFile(m_fileName);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty())
        return false;
    m_fileName = QFileInfo(d->selectedFiles().constFirst()).absoluteFilePath();
    return true;
}

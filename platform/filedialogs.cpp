#include "platform/filedialogs.h"

#include <QFileDialog>
#include <QFileInfo>

FileDialog::FileDialog(Kind kind, QWidget *owner) : QObject(owner), m_kind(kind), m_owner(owner)
{
}

QFileDialog *FileDialog::dialog()
{
    if (!m_dialog) {
        m_dialog = new QFileDialog(m_owner);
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

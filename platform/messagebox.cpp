/*
 * Shows application-modal message boxes, named so callers can find them, mapping Windows-style
 * button flags and answers onto QMessageBox.
 */
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QMessageBox>

int MessageBoxA(const QString &text, const QString &caption, unsigned flags)
{
    using namespace MessageBoxFlags;
    QMessageBox box(QMessageBox::Warning, caption, text);
    box.setObjectName(QLatin1String(kMessageBoxName));
    box.setProperty(kMessageBoxFlagsProperty, flags);
    box.setWindowModality(Qt::ApplicationModal);

    // Only the button bits pick buttons, and any pattern but YesNoCancel or YesNo gets one OK; the
    // icon is Warning whatever the flags.
    switch (flags & ButtonMask) {
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }

    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

void showErrorBox(const QString &message)
{
    QString shown = message;
    // A last character above '.' in code order, such as a letter, gets a period after it: "Out of
    // memory" becomes "Out of memory.".
    if (!shown.isEmpty() && shown.back() > QLatin1Char('.'))
        shown += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), shown, QMessageBox::Ok);
    box.setObjectName(QLatin1String(kMessageBoxName));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

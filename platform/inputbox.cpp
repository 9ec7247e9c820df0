/*
 * Shows a modal one-line prompt: OK returns the entered text, even empty, while Cancel or closing
 * returns defaultText.
 */
#include "platform/inputbox.h"

#include <QInputDialog>

QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText)
{
    QInputDialog box;
    box.setObjectName(QStringLiteral("inputBox"));
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QDialog::Accepted ? box.textValue() : defaultText;
}

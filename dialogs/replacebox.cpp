#include "dialogs/replacebox.h"

#include "app/shared.h"
#include "dialogs/search.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"
#include "platform/messagebox.h"
#include "platform/richedit.h"

#include <QLineEdit>
#include <QPushButton>

Treplacebox::Treplacebox() : DialogWindow(QStringLiteral(" Replace"), QSize(394, 122), 240 / 255.0)
{
    setObjectName(QStringLiteral("replacebox"));
    addLabel(this, "lbl2", QStringLiteral("Find what :"), QRect(8, 16, 52, 13));
    addLabel(this, "lbl1", QStringLiteral("Replace Text :"), QRect(8, 48, 70, 13));

    m_findtext = new QLineEdit(this);
    m_findtext->setObjectName(QStringLiteral("findtext"));
    m_findtext->setGeometry(96, 8, 289, 21);
    m_replacetext = new QLineEdit(this);
    m_replacetext->setObjectName(QStringLiteral("replacetext"));
    m_replacetext->setGeometry(96, 40, 289, 21);

    auto *replacebutton = new QPushButton(QStringLiteral("&Replace"), this);
    replacebutton->setObjectName(QStringLiteral("replacebutton"));
    replacebutton->setGeometry(184, 88, 97, 25);
    connect(replacebutton, &QPushButton::clicked, this, [this] { runCommand([this] { replacebuttonClick(); }); });

    auto *cancelbutton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelbutton->setObjectName(QStringLiteral("cancelbutton"));
    cancelbutton->setGeometry(288, 88, 97, 25);
    connect(cancelbutton, &QPushButton::clicked, this, [this] { runCommand([this] { cancelbuttonClick(); }); });

    passMenuKeys(m_findtext);
    passMenuKeys(m_replacetext);

    setTabOrder(m_replacetext, replacebutton);
    setTabOrder(replacebutton, m_findtext);
    setTabOrder(m_findtext, cancelbutton);
}

void Treplacebox::showEvent(QShowEvent *event)
{
    DialogWindow::showEvent(event);
    if (!focusWidget())
        m_replacetext->setFocus();
}

void Treplacebox::replacebuttonClick()
{
    RichEdit *editor = velnote->editpanel();
    if (selectNextOccurrence(editor, m_findtext->text()) && !editor->selText().isEmpty()) {
        editor->replaceSelection(m_replacetext->text());
        return;
    }
    editor->setSelStart(0);
    MessageBoxA(QStringLiteral("Cannot Find/Replace Entered Text."), AppCaption,
        MessageBoxFlags::TaskModal | MessageBoxFlags::IconWarning | MessageBoxFlags::Ok);
}

void Treplacebox::cancelbuttonClick()
{
    close();
}

/*
 * Builds the Replace dialog, with fields for the text to find and for its replacement; focus opens
 * in the replacement field. Each Replace press selects the next occurrence after the editor's
 * selection and replaces that selection once. When nothing is found, the caret returns to offset 0
 * and a warning shows, so a further press starts again from the top.
 */
#include "dialogs/replacebox.h"

#include "app/shared.h"
#include "dialogs/search.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"
#include "platform/messagebox.h"
#include "pane/richedit.h"

#include <QLineEdit>
#include <QPushButton>

Treplacebox::Treplacebox() : DialogWindow(QStringLiteral(" Replace"), QSize(394, 122), 240 / 255.0)
{
    setObjectName(QStringLiteral("replacebox"));
    addLabel(this, "lbl2", QStringLiteral("Find what :"), QRect(8, 16, 52, 13));
    addLabel(this, "lbl1", QStringLiteral("Replace Text :"), QRect(8, 48, 70, 13));

    m_findtext = addField("findtext", QRect(96, 8, 289, 21));
    m_replacetext = addField("replacetext", QRect(96, 40, 289, 21));
    QPushButton *replacebutton = addButton(
        this, "replacebutton", QStringLiteral("&Replace"), QRect(184, 88, 97, 25), [this] { replacebuttonClick(); });
    QPushButton *cancelbutton = addButton(
        this, "cancelbutton", QStringLiteral("&Cancel"), QRect(288, 88, 97, 25), [this] { cancelbuttonClick(); });

    setFirstFocus(m_replacetext);
    setTabOrder(m_replacetext, replacebutton);
    setTabOrder(replacebutton, m_findtext);
    setTabOrder(m_findtext, cancelbutton);
}

void Treplacebox::replacebuttonClick()
{
    RichEdit *editor = velnote->editpanel();
    if (selectNextOccurrence(editor, m_findtext->text()) && !editor->selText().isEmpty()) {
        // raiseOnFailure turns a failed replacement into an error that the button's command
        // reports, rather than dropping it.
        raiseOnFailure(editor->replaceSelection(m_replacetext->text()));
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

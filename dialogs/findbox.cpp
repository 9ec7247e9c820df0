/*
 * Builds the Find dialog: a field for the text, Find and Cancel buttons, and a direction group
 * with a single checked choice. Each Find press calls selectNextOccurrence on the main window's
 * editor, searching from the end of the current selection. When nothing is selected afterwards, a
 * task-modal warning shows and the caret goes back to offset 0, so the next press searches from
 * the top.
 */
#include "dialogs/findbox.h"

#include "app/shared.h"
#include "dialogs/search.h"
#include "mainwindow/velnote.h"
#include "platform/messagebox.h"
#include "pane/richedit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// 240 / 255.0 gives an opacity of about 0.94, so the main window shows faintly through the dialog.
Tfindbox::Tfindbox() : DialogWindow(QStringLiteral(" Find"), QSize(390, 109), 240 / 255.0)
{
    setObjectName(QStringLiteral("findbox"));
    addLabel(this, "lbl1", QStringLiteral("Find what :"), QRect(8, 8, 52, 13));

    m_findtext = addField("findtext", QRect(64, 8, 217, 21));
    QPushButton *findbutton
        = addButton(this, "findbutton", QStringLiteral("&Find"), QRect(296, 8, 89, 25), [this] { findbuttonClick(); });
    QPushButton *cancelbutton = addButton(
        this, "cancelbutton", QStringLiteral("&Cancel"), QRect(296, 40, 89, 25), [this] { cancelbuttonClick(); });

    // Shown only: the search always runs forward.
    auto *groupdir = new QGroupBox(QStringLiteral("Direction"), this);
    groupdir->setObjectName(QStringLiteral("groupdir"));
    groupdir->setGeometry(152, 48, 129, 49);
    auto *upradio = new QRadioButton(QStringLiteral("Automatic"), groupdir);
    upradio->setObjectName(QStringLiteral("upradio"));
    upradio->setGeometry(16, 24, 81, 17);
    upradio->setChecked(true);

    setFirstFocus(m_findtext);
    setTabOrder(m_findtext, findbutton);
    setTabOrder(findbutton, cancelbutton);
    setTabOrder(cancelbutton, upradio);
}

void Tfindbox::findbuttonClick()
{
    RichEdit *editor = velnote->editpanel();
    if (!selectNextOccurrence(editor, m_findtext->text())) {
        MessageBoxA(QStringLiteral("Cannot Find Entered Text."), AppCaption,
            MessageBoxFlags::TaskModal | MessageBoxFlags::IconWarning | MessageBoxFlags::Ok);
        editor->setSelStart(0);
    }
}

void Tfindbox::cancelbuttonClick()
{
    close();
}

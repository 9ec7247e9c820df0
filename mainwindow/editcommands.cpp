// Edit menu and the editor's context menu.
#include "app/shared.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/inputbox.h"
#include "platform/regional.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace {
// Code 0 stands for no character: the selection just goes.
QString characterOfByte(int code)
{
    // Only the low byte counts, read as Windows-1252: 300 gives 44 (a comma), and -1 gives 0xFF.
    const auto byte = static_cast<unsigned char>(code & 0xFF);
    return byte == 0 ? QString() : QString(Cp1252::toUnicode(byte));
}
} // namespace

void Tvelnote::insert(const QString &text)
{
    raiseOnFailure(m_editpanel->replaceSelection(text));
}

void Tvelnote::Undo1Click()
{
    m_editpanel->undo();
}

void Tvelnote::Copy1Click()
{
    // Copy1 is the Edit menu's "Cut" item in the command table, so it cuts.
    m_editpanel->cutToClipboard();
}

void Tvelnote::Cut2Click()
{
    m_editpanel->cutToClipboard();
}

void Tvelnote::Copy2Click()
{
    m_editpanel->copyToClipboard();
}

void Tvelnote::Copy3Click()
{
    m_editpanel->copyToClipboard();
}

void Tvelnote::Paste1Click()
{
    raiseOnFailure(m_editpanel->pasteFromClipboard());
}

void Tvelnote::Paste2Click()
{
    raiseOnFailure(m_editpanel->pasteFromClipboard());
}

void Tvelnote::Delete1Click()
{
    m_editpanel->deleteSelection();
}

void Tvelnote::Delete2Click()
{
    // Replacing the selection with empty text deletes it, and any failure goes through insert's
    // raiseOnFailure, unlike Delete1Click.
    insert(QString());
}

void Tvelnote::SelectAll1Click()
{
    m_editpanel->selectAll();
}

void Tvelnote::SelectAll2Click()
{
    m_editpanel->selectAll();
}

void Tvelnote::imeDate1Click()
{
    // Read one after the other, as a clock is: near midnight they may disagree.
    const QDate date = QDate::currentDate();
    const QTime time = QTime::currentTime();
    insert(dateTimeText(date, time, QLocale()));
}

void Tvelnote::Heart1Click()
{
    // In Windows-1252, 0xA9 is ©, 0xAE is ® and 0x99 is ™, matching the popup's captions.
    insert(characterOfByte(0xA9));
}

void Tvelnote::Registered1Click()
{
    insert(characterOfByte(0xAE));
}

void Tvelnote::rademark1Click()
{
    insert(characterOfByte(0x99));
}

void Tvelnote::More1Click()
{
    // The box offers "0", which inserts nothing.
    const QString typed = inputBox(AppCaption, QStringLiteral("Insert Character Code(0-255)."), QStringLiteral("0"));
    Result<int> code = parseInteger(typed);
    // Text that does not parse throws a CommandError carrying parseInteger's message.
    if (!code.ok())
        throw CommandError(code.error());
    insert(characterOfByte(code.value()));
}

void Tvelnote::Find1Click()
{
    findbox->showNonModal();
    // Both Find and Replace move the selection start to 0 once their box is shown.
    m_editpanel->setSelStart(0);
}

void Tvelnote::Replace1Click()
{
    replacebox->showNonModal();
    m_editpanel->setSelStart(0);
}

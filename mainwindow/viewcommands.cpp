// Format, View and Help menus, and the status readout.
#include "app/shared.h"
#include "dialogs/aboutwin.h"
#include "mainwindow/statuspanel.h"
#include "mainwindow/velnote.h"
#include "platform/fontdialog.h"
#include "pane/richedit.h"

#include <QAction>

void Tvelnote::WordWrap1Click()
{
    const bool on = !m_editpanel->wordWrap();
    m_editpanel->setWordWrap(on);
    m_WordWrap1->setChecked(on);
}

void Tvelnote::Font1Click()
{
    if (!m_fontd->execute())
        return; // Cancel changes nothing
    const QFont chosen = m_fontd->font();
    m_editpanel->setFontColor(m_fontd->color());
    m_editpanel->setFontPixelHeight(m_fontd->pixelHeight());
    m_editpanel->setFontStyle(chosen.bold(), chosen.italic(), chosen.underline(), chosen.strikeOut());
}

void Tvelnote::Status1Click()
{
    const bool on = !m_stat1->simplePanel();
    if (on)
        timerTimer(); // current figures from the first moment, even before the first tick
    m_stat1->setSimplePanel(on);
    m_Status1->setChecked(on);
}

void Tvelnote::timerTimer()
{
    // Ten times a second, mostly with nothing changed: then nothing is made.
    const std::array<qsizetype, 3> figures{
        m_editpanel->selStart(), m_editpanel->selLength(), m_editpanel->textLength()};
    if (figures == m_readoutFigures)
        return;
    m_readoutFigures = figures;
    m_stat1->setSimpleText(QStringLiteral(" Position : %1  |  Select : %2  |  Length : %3")
                               .arg(figures[0])
                               .arg(figures[1])
                               .arg(figures[2]));
}

void Tvelnote::About1Click()
{
    aboutwin->showNonModal();
    setWindowOpacity(220 / 255.0);
    setEnabled(false);
}

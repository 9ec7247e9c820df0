/*
 * Sets up a status bar whose only content is one label stretched across it. Turning the simple
 * panel on or off shows or hides that label. The text setter leaves the label alone when the text
 * has not changed.
 */
#include "mainwindow/statuspanel.h"

#include <QLabel>

StatusPanel::StatusPanel(QWidget *parent) : QStatusBar(parent), m_label(new QLabel(QStringLiteral("Done."), this))
{
    m_label->setObjectName(QStringLiteral("simpleText"));
    // A stretch of 1 gives the label the bar's whole width.
    addWidget(m_label, 1);
    setFixedHeight(18);
    setSizeGripEnabled(true);
    setToolTip(QStringLiteral("Status Bar"));
}

void StatusPanel::setSimplePanel(bool on)
{
    m_simplePanel = on;
    m_label->setVisible(on);
}

QString StatusPanel::simpleText() const
{
    return m_label->text();
}

void StatusPanel::setSimpleText(const QString &text)
{
    // Skip identical text: the readout is rewritten ten times a second.
    if (m_label->text() != text)
        m_label->setText(text);
}

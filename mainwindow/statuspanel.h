#pragma once

#include <QStatusBar>

class QLabel;

// A status bar with one simple text across its width, shown only while the
// simple panel is on; otherwise the bar is empty (it has no other panels).
class StatusPanel : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget *parent = nullptr);

    bool simplePanel() const { return m_simplePanel; }
    void setSimplePanel(bool on);
    QString simpleText() const;
    void setSimpleText(const QString &text);

private:
    QLabel *m_label = nullptr;
    bool m_simplePanel = true;
};

#pragma once

#include <QFont>
#include <QWidget>

class QLabel;

// A small fixed-size floating window of the program: stays above the other
// windows, has a close box only, and owes nothing to the main window's
// enabled state (it has no parent). First shown centred over the main
// window, afterwards where the user left it.
class DialogWindow : public QWidget {
    Q_OBJECT
public:
    DialogWindow(const QString &caption, const QSize &clientSize, qreal opacity);

    // Shows it without making it modal and brings it forward.
    void showNonModal();

protected:
    // In this text field the main menu's keys act on the main window, except
    // the clipboard, select-all and delete keys, which edit the field itself.
    void passMenuKeys(QWidget *field);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_placed = false;
};

// A text label at its stored place that grows to fit its text, so that a
// wider substitute font never cuts it off.
QLabel *addLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font = {});

#pragma once

#include <QFont>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// A small fixed-size floating window of the program: kept above the main
// window (and no other program's), has a close box only, and owes nothing to
// the main window's enabled state (it has no parent). First shown centred
// over the main window, afterwards where the user left it.
class DialogWindow : public QWidget {
    Q_OBJECT
public:
    DialogWindow(const QString &caption, const QSize &clientSize, qreal opacity);

    // Shows it without making it modal and brings it forward.
    void showNonModal();

protected:
    // A text field in which the main menu's keys act on the main window,
    // except the clipboard, select-all and delete keys, which edit the field.
    QLineEdit *addField(const char *name, const QRect &place);
    // A button that runs `onClick` as a command (its errors reach the error box).
    QPushButton *addButton(
        QWidget *parent, const char *name, const QString &caption, const QRect &place, std::function<void()> onClick);
    // Where the focus goes when the window opens with none.
    void setFirstFocus(QWidget *widget) { m_firstFocus = widget; }

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_firstFocus = nullptr;
};

// A text label at its stored place that grows to fit its text as it is
// shown, so that a wider substitute font never cuts it off.
QLabel *addLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font = {});

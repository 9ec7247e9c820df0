#pragma once

#include "dialogs/dialogwindow.h"

class QLabel;

// The about window. While it is open the main window is dimmed and locked;
// every way of closing it gives the main window back.
class Taboutwin : public DialogWindow {
    Q_OBJECT
public:
    Taboutwin();

    void okbClick();
    void FormClose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_logo = nullptr;
};

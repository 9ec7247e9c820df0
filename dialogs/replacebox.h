#pragma once

#include "dialogs/dialogwindow.h"

class QLineEdit;

// The floating Replace dialog: each press replaces the next occurrence
// after the editor's selection, once.
class Treplacebox : public DialogWindow {
    Q_OBJECT
public:
    Treplacebox();

    void replacebuttonClick();
    void cancelbuttonClick();

private:
    QLineEdit *m_findtext = nullptr;
    QLineEdit *m_replacetext = nullptr;
};

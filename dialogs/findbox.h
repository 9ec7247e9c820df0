#pragma once

#include "dialogs/dialogwindow.h"

class QLineEdit;

// The floating Find dialog: each press selects the next occurrence after
// the editor's selection, or warns and sends the caret back to the top.
class Tfindbox : public DialogWindow {
    Q_OBJECT
public:
    Tfindbox();

    void findbuttonClick();
    void cancelbuttonClick();

private:
    QLineEdit *m_findtext = nullptr;
};

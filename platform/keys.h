#pragma once

#include <QKeyEvent>
#include <QKeySequence>

// The key combination a key event stands for, as a shortcut is written
// (the keypad's Delete is the same Delete).
inline QKeySequence pressedKeys(const QKeyEvent &event)
{
    return QKeySequence(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
}

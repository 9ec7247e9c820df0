#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader sees of the pane: its text, caret, selection and
// character places, and edits made through it.
QAccessibleInterface *richEditAccessible(const QString &className, QObject *object);

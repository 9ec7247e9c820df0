#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes as they are on disk ("<unreadable>" when it cannot be read).
QByteArray readBytes(const QString &path);
// Writes the bytes, replacing the file; a failure fails the running test.
void writeBytes(const QString &path, const QByteArray &bytes);

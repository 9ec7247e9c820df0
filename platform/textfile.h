#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

// Documents on disk: Windows-1252, one byte per character, CR LF line breaks.
namespace TextFile {

// The file's characters; LF, CR and CR LF are left for the editor to split.
Result<QString> read(const QString &path);

// The document's bytes; fails, naming the first one, on a character the code page lacks.
Result<QByteArray> encode(const QTextDocument &document);

// Replaces the file's content only once every byte is on disk; a failure
// leaves the old content whole (except where the folder forbids a new file
// and the file itself has to be rewritten in place).
Status writeSafely(const QString &path, const QByteArray &bytes);

} // namespace TextFile

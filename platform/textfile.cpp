/*
 * Reads and writes documents as Windows-1252 bytes with CR LF line breaks. Each function returns a
 * Result or Status whose failure message names the absolute path and a reason, built by the local
 * helpers. read maps every byte through Cp1252::toUnicode, one slice at a time. encode turns a
 * QTextDocument's raw text back into bytes and stops at the first character the code page lacks.
 * writeSafely puts those bytes on disk through QSaveFile.
 */
#include "platform/textfile.h"

#include "platform/cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Slice size for reads and writes: 1 MiB.
constexpr qint64 kChunk = 1 << 20;

QString fullPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString cannotOpen(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), reason);
}

QString cannotCreate(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath(path), reason);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace TextFile {

Result<QString> read(const QString &path)
{
    // A directory is refused before QFile tries it, using the system's own text for EISDIR.
    if (QFileInfo(path).isDir())
        return Result<QString>::failure(cannotOpen(path, systemReason(EISDIR)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::failure(cannotOpen(path, file.errorString()));

    QString text;
    // One character per byte, so the file size is the final length and the loop's growth normally
    // stays within this reservation.
    text.reserve(qsizetype(file.size()));
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0)
            return Result<QString>::failure(cannotOpen(path, file.errorString()));
        // A read of zero bytes is end of file, so an empty file gives an empty string, not a
        // failure.
        if (n == 0)
            break;
        const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.constData());
        const qsizetype at = text.size();
        // Each slice widens the string by n and is filled in place; a second full slice fills
        // indices 1048576 to 2097151.
        text.resize(at + qsizetype(n));
        QChar *out = text.data() + at;
        for (qint64 i = 0; i < n; ++i)
            out[i] = Cp1252::toUnicode(bytes[i]);
    }
    return text;
}

Result<QByteArray> encode(const QTextDocument &document)
{
    // One copy of the text, read in a single pass: far cheaper than block by block.
    const QString text = document.toRawText();
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    // Estimate of one byte per character plus one per block, because each separator becomes two
    // bytes. For example, "ab", a separator, then "c" is 4 characters in 2 blocks: 6 bytes are
    // reserved and 5 are used.
    QByteArray bytes(size + document.blockCount(), Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = chars[i];
        if (ch < 0x80) {
            *out++ = char(ch);
            continue;
        }
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) { // Shift+Enter makes the latter
            const qsizetype used = out - bytes.data();
            // A LineSeparator adds a break without adding a block, so the estimate can fall short.
            // The buffer then grows to hold this CR LF and every remaining character, plus one
            // more block count as slack.
            if (used + 2 + (size - i) > bytes.size()) {
                bytes.resize(used + 2 + (size - i) + document.blockCount());
                out = bytes.data() + used;
            }
            *out++ = '\r';
            *out++ = '\n';
            continue;
        }
        const int byte = Cp1252::fromUnicode(ch);
        // A negative value means there is no such byte. A high surrogate followed by its pair is
        // joined so the message shows the whole character; the position is the UTF-16 index.
        if (byte < 0) {
            const char32_t cp
                = QChar::isHighSurrogate(ch) && i + 1 < size ? QChar::surrogateToUcs4(ch, chars[i + 1]) : char32_t(ch);
            return Result<QByteArray>::failure(
                QStringLiteral("The text holds characters that cannot be saved as Windows-1252 text, "
                               "such as \"%1\" (U+%2) at position %3")
                    .arg(QString::fromUcs4(&cp, 1))
                    .arg(uint(cp), 4, 16, QLatin1Char('0'))
                    .arg(i));
        }
        *out++ = char(byte);
    }
    // Cuts off the unused tail of the estimate.
    bytes.truncate(out - bytes.data());
    return bytes;
}

Status writeSafely(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path); // follows a symbolic link to what it names
    if (target.exists() && target.isDir())
        return Status::failure(cannotCreate(path, systemReason(EISDIR)));
    // A device or a pipe must never be swapped for a regular file.
    if (target.exists() && !target.isFile())
        return Status::failure(cannotCreate(path, QStringLiteral("Not a regular file")));

    // Renaming a new file over a read-only one would succeed: refuse as a direct write would.
    if (target.exists() && !target.isWritable())
        return Status::failure(cannotCreate(path, systemReason(EACCES)));

    QSaveFile file(path);
    // Where the folder forbids the temporary file, QSaveFile writes the target directly; this is
    // the exception the header names.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(cannotCreate(path, file.errorString()));

    // A short write can still let commit() succeed: check every count.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, std::min(left, kChunk));
        // Both 0 and -1 count as failure. cancelWriting keeps commit from replacing the target.
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return Status::failure(cannotCreate(path, reason));
        }
        data += n;
        left -= n;
    }
    // Pushes buffered bytes out before commit, so a late write error surfaces here.
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Status::failure(cannotCreate(path, reason));
    }
    // Only commit replaces the target.
    if (!file.commit())
        return Status::failure(cannotCreate(path, file.errorString()));
    return success();
}

} // namespace TextFile

#pragma once

#include "files/result.h"

#include <QString>

#include <exception>
#include <functional>

// An error that ends the running command; the message is shown as it is.
class CommandError : public std::exception {
public:
    explicit CommandError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Ends the running command with the result's message when it failed.
template<typename T> void raiseOnFailure(const Result<T> &result)
{
    if (!result.ok())
        throw CommandError(result.error());
}

// Runs one command. An error it raises ends it there and is shown in the
// error box; returns false in that case. No exception reaches Qt's frames.
bool runCommand(const std::function<void()> &command);

/*
 * Result<T> holds either a value or a failure message in one variant, so a caller checks ok()
 * before reading value() or error(), and each accessor asserts against the other case. Status is
 * Result<Done>, and success() makes its one successful value.
 */
#pragma once

#include <QString>

#include <utility>
#include <variant>

// What an operation returns: its value, or the message saying why it failed.
template<typename T> class Result {
public:
    Result(T value) : m_state(std::move(value)) { }
    static Result failure(QString message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    T &value()
    {
        Q_ASSERT_X(ok(), "Result::value", qPrintable("read on a failure: " + error()));
        return std::get<T>(m_state);
    }
    const QString &error() const
    {
        Q_ASSERT_X(!ok(), "Result::error", "read on a success, which has no error");
        return std::get<Failure>(m_state).message;
    }

private:
    struct Failure {
        QString message;
    };
    // Failure is its own type, so even a Result<QString> tells a value from a message.
    explicit Result(Failure f) : m_state(std::move(f)) { }
    std::variant<T, Failure> m_state;
};

struct Done { };
using Status = Result<Done>;
inline Status success()
{
    return Done{};
}

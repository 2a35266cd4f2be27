#pragma once

#include <QString>

// The outcome of an operation that can fail. Errors travel as values up to the
// handler that started the work; only widgets show them (see errordisplay.h).
class [[nodiscard]] Error
{
public:
    Error() = default;
    static Error failure(const QString &message) { return Error(message); }

    bool failed() const { return !m_message.isEmpty(); }
    explicit operator bool() const { return failed(); }
    QString message() const { return m_message; }

private:
    explicit Error(const QString &message)
        : m_message(message)
    {
    }

    QString m_message;
};

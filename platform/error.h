#pragma once

#include <QString>

// The outcome of an operation that can fail. Errors travel as values up to the
// handler that started the work; only widgets show them (see errordisplay.h).
class [[nodiscard]] TError
{
public:
    TError() = default;
    static TError failure(const QString &message) { return TError(message, false); }
    // An abort is a failure that has already been dealt with: nothing is shown.
    static TError abort() { return TError(QString(), true); }

    bool failed() const { return !m_message.isEmpty() || m_abort; }
    explicit operator bool() const { return failed(); }
    bool isAbort() const { return m_abort; }
    QString message() const { return m_message; }

private:
    TError(const QString &message, bool abort) : m_message(message), m_abort(abort) {}

    QString m_message;
    bool m_abort = false;
};

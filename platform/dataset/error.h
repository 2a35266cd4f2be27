#pragma once

// A failure returned as a value: a message for the user, a reason for the code.

#include <QString>

// The outcome of an operation that can fail. Errors travel as values up to the
// handler that started the work; only widgets show them (see errordisplay.h).
// The message is for the user; the reason is for the code that has to tell
// one refusal from another.
class [[nodiscard]] Error
{
public:
    enum Reason {
        Failed,        // anything not named below
        InvalidValue,  // a text the field cannot take, a required field left empty
        NotFound,      // no such file, table or column
        Damaged,       // the file is damaged or no database
        Busy,          // another program holds the file and did not let go in time
        Unreachable,   // the database server cannot be reached, or the connection was lost
        ReadOnly,      // the file, its folder or the result cannot be written
        DiskFull,      // the file cannot grow
        TooLarge,      // more than the memory left can hold
        Cancelled,     // stopped by the user
        FileChanged,   // the file was moved, replaced, rewritten or reopened since it was read
        SchemaChanged, // the table's columns changed since the rows were read
        RowChanged,    // another program changed or deleted the row since it was read
        AmbiguousRow,  // the row cannot be told apart from another one
        FileRules,     // the file's own triggers or conflict rules refused the write
    };

    Error() = default;
    static Error failure(const QString &message) { return Error(Failed, message); }
    static Error failure(Reason reason, const QString &message) { return Error(reason, message); }

    bool failed() const { return !m_message.isEmpty(); }
    explicit operator bool() const { return failed(); }
    QString message() const { return m_message; }
    // Meaningful only for a failure.
    Reason reason() const { return m_reason; }

private:
    Error(Reason reason, const QString &message)
        : m_reason(reason)
        , m_message(message)
    {
    }

    Reason m_reason = Failed;
    QString m_message;
};

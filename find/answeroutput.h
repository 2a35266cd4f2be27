#pragma once

#include "error.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Where quorvale-find writes its answers: standard output, or a file named by
// -o that appears only once it is whole; a device or a pipe named by -o is
// written to as it is. Every write is checked, a short one too; the first
// failure is kept, naming the file and the system's reason, and nothing after
// it is written.
class AnswerOutput
{
public:
    AnswerOutput();
    ~AnswerOutput();

    // Refuses a standard output that was closed, before anything is written;
    // wasOpen is what Console::holdStandardOutput() said.
    Error openStandardOutput(bool wasOpen);
    Error openFile(const QString &path);

    // Buffered; false once writing has failed.
    bool write(const QByteArray &bytes);
    // Hands what is buffered to the system, for whoever waits for it.
    bool flush();
    // Everything written, a file closed and put in place.
    Error finish();
    Error error() const { return m_error; }
    QString name() const { return m_name; }

private:
    Error failed(const QString &reason);

    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    QByteArray m_buffer;
    Error m_error;
};

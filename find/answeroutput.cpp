/*
 * Gathers answer bytes in memory and passes them on in large pieces to one device, which either of
 * the two open calls sets up. write() adds to the buffer and calls flush() when enough has
 * gathered; finish() flushes the rest and then commits a file. The stored error is shared by them
 * all: once set, write() and flush() refuse.
 */
#include "answeroutput.h"

#include "checkedwrite.h"
#include "console.h"

#include <QFileDevice>

namespace {

// A threshold, not a limit: the buffer is handed on whole once it reaches this size.
constexpr qsizetype bufferBytes = 64 * 1024;

} // namespace

AnswerOutput::AnswerOutput() = default;
AnswerOutput::~AnswerOutput() = default;

Error AnswerOutput::failed(const QString &reason)
{
    if (!m_error)
        m_error = Error::failure(QStringLiteral("无法写入%1: %2").arg(m_name, reason));
    return m_error;
}

Error AnswerOutput::openStandardOutput(bool wasOpen)
{
    m_name = QStringLiteral("标准输出");
    if (!wasOpen)
        return failed(QStringLiteral("标准输出已关闭"));
    std::unique_ptr<QIODevice> device = Console::standardOutput();
    if (!device->isOpen())
        return failed(device->errorString());
    m_device = std::move(device);
    return {};
}

Error AnswerOutput::openFile(const QString &path)
{
    // The space parts the path from the Chinese words before it in the message; the name for
    // standard output needs none.
    m_name = QStringLiteral(" ") + path;
    // Unbuffered there; the answers are buffered here.
    std::unique_ptr<QFileDevice> file = openOutputFile(path);
    if (!file->isOpen())
        return failed(file->errorString());
    m_device = std::move(file);
    return {};
}

bool AnswerOutput::write(const QByteArray &bytes)
{
    if (m_error || !m_device)
        return false;
    m_buffer += bytes;
    return m_buffer.size() < bufferBytes || flush();
}

bool AnswerOutput::flush()
{
    if (m_error || !m_device)
        return false;
    if (m_buffer.isEmpty())
        return true;
    // failed() returns a set error, so the negation yields false.
    if (!writeAll(m_device.get(), m_buffer))
        return !failed(m_device->errorString());
    m_buffer.clear();
    return true;
}

Error AnswerOutput::finish()
{
    if (!flush())
        return m_error;
    auto file = qobject_cast<QFileDevice *>(m_device.get());
    if (file && !commitOutputFile(file))
        return failed(m_device->errorString());
    return {};
}

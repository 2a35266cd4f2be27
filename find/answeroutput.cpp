#include "answeroutput.h"

#include "checkedwrite.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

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

bool AnswerOutput::holdStandardOutput()
{
    if (::fcntl(STDOUT_FILENO, F_GETFL) >= 0)
        return true;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDOUT_FILENO) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return false;
}

Error AnswerOutput::openStandardOutput(bool wasOpen)
{
    m_name = QStringLiteral("标准输出");
    if (!wasOpen)
        return failed(QStringLiteral("标准输出已关闭"));
    auto file = std::make_unique<QFile>();
    if (!file->open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle))
        return failed(file->errorString());
    m_device = std::move(file);
    return {};
}

Error AnswerOutput::openFile(const QString &path)
{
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
    if (!writeAll(m_device.get(), m_buffer))
        return !failed(m_device->errorString());
    m_buffer.clear();
    return true;
}

Error AnswerOutput::finish()
{
    if (!flush())
        return m_error;
    if (!commitOutputFile(m_device.get()))
        return failed(m_device->errorString());
    return {};
}

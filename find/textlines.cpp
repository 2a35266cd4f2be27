/*
 * Cuts the bytes of a file descriptor into numbered lines and decodes them. next() searches the
 * current block for a line end, gathers the pieces in m_line across blocks, and calls fill() when
 * the block is used up. finish() then turns m_line into the result and resets it for the following
 * line.
 */
#include "textlines.h"

#include <QStringDecoder>

#include <cerrno>
#include <unistd.h>

bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

TextLines::TextLines(int fd, qsizetype maxBytes, std::function<void()> beforeWait)
    : m_fd(fd)
    , m_maxBytes(maxBytes)
    , m_beforeWait(std::move(beforeWait))
{
}

bool TextLines::fill()
{
    if (m_beforeWait)
        m_beforeWait();
    m_buffer.resize(64 * 1024);
    m_at = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data(), size_t(m_buffer.size()));
        // A signal interrupted the read before any data came: try again rather than end the input.
        if (got < 0 && errno == EINTR)
            continue;
        m_buffer.resize(got > 0 ? got : 0);
        return got > 0;
    }
}

TextLines::Line TextLines::finish()
{
    Line line;
    line.number = ++m_number;
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (line.number == 1 && m_line.startsWith("\xEF\xBB\xBF"))
        m_line.remove(0, 3);
    if (m_tooLong)
        line.problem = TooLong;
    else if (!decodeUtf8(m_line, &line.text))
        line.problem = NotUtf8;
    if (line.problem != Fine)
        line.text.clear();
    m_line.clear();
    m_tooLong = false;
    return line;
}

bool TextLines::next(Line *line)
{
    while (!m_ended) {
        if (m_at >= m_buffer.size() && !fill()) {
            m_ended = true;
            // A last line without a line end still counts. An overlong one has an empty m_line, so
            // the flag is asked too.
            if (m_line.isEmpty() && !m_tooLong)
                return false;
            *line = finish();
            return true;
        }
        const qsizetype end = m_buffer.indexOf('\n', m_at);
        const qsizetype stop = end < 0 ? m_buffer.size() : end;
        if (!m_tooLong) {
            // One byte over the limit is enough to know; a CR may follow.
            m_line.append(m_buffer.constData() + m_at, std::min(stop - m_at, m_maxBytes + 2));
            // With a limit of 4, `abcd` plus CR is kept, as finish() drops the CR, but `abcde` is
            // too long.
            if (m_line.size() > m_maxBytes + 1
                || (m_line.size() == m_maxBytes + 1 && !m_line.endsWith('\r'))) {
                m_tooLong = true;
                m_line.clear();
            }
        }
        m_at = stop;
        if (end >= 0) {
            ++m_at;
            *line = finish();
            return true;
        }
    }
    return false;
}

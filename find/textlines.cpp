/*
 * Cuts a stream into numbered lines. next() scans m_buffer and calls fill() once it is used up;
 * m_line gathers a line that spans several buffers until finish() hands it over. The first fill
 * also settles the byte order mark, and with it whether later reads are converted from UTF-16.
 */
#include "textlines.h"

#include "console.h"

TextLines::TextLines(int fd, qsizetype maxBytes, std::function<void()> beforeWait)
    : m_fd(fd)
    , m_maxBytes(maxBytes)
    , m_beforeWait(std::move(beforeWait))
{
}

// Empty at the end of the input.
QByteArray TextLines::read()
{
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    const qint64 got = Console::read(m_fd, bytes.data(), bytes.size());
    // A read error, reported as a negative count, thus looks like the end of the input.
    bytes.resize(got > 0 ? got : 0);
    return bytes;
}

// The byte order marks are looked for in the first three bytes, however the
// input is cut into reads.
void TextLines::startStream(QByteArray *bytes)
{
    m_started = true;
    // A pipe may deliver a single byte at a time.
    while (bytes->size() < 3) {
        const QByteArray more = read();
        if (more.isEmpty())
            break;
        *bytes += more;
    }
    if (bytes->startsWith("\xEF\xBB\xBF")) {
        bytes->remove(0, 3);
    } else if (bytes->startsWith("\xFF\xFE") || bytes->startsWith("\xFE\xFF")) {
        m_utf16 = QStringDecoder(bytes->startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                               : QStringDecoder::Utf16BE);
        bytes->remove(0, 2);
    }
}

bool TextLines::fill()
{
    if (m_beforeWait)
        m_beforeWait();
    m_buffer = read();
    m_at = 0;
    if (!m_started)
        startStream(&m_buffer);
    // The decoder keeps its state between calls, so a character split across two reads is
    // completed by the second.
    if (m_utf16.isValid())
        m_buffer = QString(m_utf16.decode(m_buffer)).toUtf8();
    return !m_buffer.isEmpty();
}

TextLines::Line TextLines::finish()
{
    Line line;
    // Lines that are too long take a number as well, so later numbers still match the input.
    line.number = ++m_number;
    line.tooLong = m_tooLong;
    if (!m_tooLong)
        line.bytes = m_line;
    m_line.clear();
    m_tooLong = false;
    return line;
}

bool TextLines::next(Line *line)
{
    while (!m_ended) {
        if (m_at >= m_buffer.size() && !fill()) {
            m_ended = true;
            // Text after the last line end is a line too: "a\nb" gives two lines, "a\n" only one.
            if (m_line.isEmpty() && !m_tooLong)
                return false;
            *line = finish();
            return true;
        }
        // The flag outlives the buffer, so a CRLF split between two reads still ends one line.
        if (m_afterCr && m_buffer[m_at] == '\n')
            ++m_at;
        m_afterCr = false;
        qsizetype stop = m_at;
        while (stop < m_buffer.size() && m_buffer[stop] != '\n' && m_buffer[stop] != '\r')
            ++stop;
        if (!m_tooLong) {
            // One byte over the limit is enough to know.
            m_line.append(m_buffer.constData() + m_at, std::min(stop - m_at, m_maxBytes + 1));
            // With a limit of 10, a piece of 500 bytes adds 11, which marks the line; its
            // remaining pieces are then scanned but not stored.
            if (m_line.size() > m_maxBytes) {
                m_tooLong = true;
                m_line.clear();
            }
        }
        m_at = stop;
        if (stop < m_buffer.size()) {
            m_afterCr = m_buffer[stop] == '\r';
            ++m_at;
            *line = finish();
            return true;
        }
    }
    return false;
}

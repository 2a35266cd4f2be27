#pragma once

#include <QByteArray>
#include <QStringDecoder>

#include <functional>

// The lines of a stream of text, read as they come. Lines end with LF, CRLF
// or a lone CR (old Mac files). A UTF-8 byte order mark before the first line
// is dropped; a UTF-16 one says the stream is UTF-16, and its lines come out
// as UTF-8. A line longer than a limit is marked as such and never held
// whole: a 1 GB line costs no more memory than a short one.
class TextLines
{
public:
    struct Line
    {
        int number = 0; // from 1
        QByteArray bytes;
        bool tooLong = false;
    };

    // `beforeWait` runs whenever reading would wait for more input, so that
    // what was answered so far can be flushed to whoever waits for it.
    TextLines(int fd, qsizetype maxBytes, std::function<void()> beforeWait);

    // The next line; false at the end of the input (or on a read error).
    bool next(Line *line);
    // The stream began with a UTF-16 byte order mark: its lines are UTF-8 now.
    bool fromUtf16() const { return m_utf16.isValid(); }

private:
    QByteArray read();
    bool fill();
    void startStream(QByteArray *bytes);
    Line finish();

    int m_fd;
    qsizetype m_maxBytes;
    std::function<void()> m_beforeWait;
    QStringDecoder m_utf16;
    bool m_started = false;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    QByteArray m_line;
    bool m_tooLong = false;
    bool m_afterCr = false; // an LF right after it ends no line
    int m_number = 0;
    bool m_ended = false;
};

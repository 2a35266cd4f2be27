#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The lines of a stream of UTF-8 text, read as they come: a byte order mark
// before the first line and the CR of a CRLF are dropped. A line that is no
// UTF-8, or longer than a limit, is marked as such instead of decoded, and an
// overlong one is never held whole: a 1 GB line costs no more memory than a
// short one.
class TextLines
{
public:
    enum Problem { Fine, NotUtf8, TooLong };
    struct Line
    {
        int number = 0; // from 1
        QString text;
        Problem problem = Fine;
    };

    // `beforeWait` runs whenever reading would wait for more input, so that
    // what was answered so far can be flushed to whoever waits for it.
    TextLines(int fd, qsizetype maxBytes, std::function<void()> beforeWait);

    // The next line; false at the end of the input (or on a read error).
    bool next(Line *line);

private:
    bool fill();
    Line finish();

    int m_fd;
    qsizetype m_maxBytes;
    std::function<void()> m_beforeWait;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    QByteArray m_line;
    bool m_tooLong = false;
    int m_number = 0;
    bool m_ended = false;
};

// The text of UTF-8 bytes; false when they are no UTF-8.
bool decodeUtf8(const QByteArray &bytes, QString *text);

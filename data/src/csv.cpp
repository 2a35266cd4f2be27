/*
 * Turns CSV bytes into a header and records that remember their starting line, and turns records
 * back into CSV bytes. parseCsv vets the whole input as UTF-8, drops a byte order mark and then
 * drives CsvReader, whose position and line counter move forward together through quoted and plain
 * fields. The file functions add opening, header and saving checks around that, and parse errors
 * name the file and line.
 */
#include "csv.h"

#include <QFile>
#include <QSaveFile>

namespace CodeDb {

namespace {

QString where(const QString &fileName, int line)
{
    return QStringLiteral("%1:%2: ").arg(fileName).arg(line);
}

// Length of the UTF-8 sequence starting at p[0], or 0 if it is malformed, overlong,
// a surrogate or beyond U+10FFFF. Strict, so that what is stored is what was meant.
int utf8SequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int length = 0;
    // The smallest code point that needs this many bytes; anything lower is an overlong spelling.
    unsigned min = 0;
    unsigned code = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads p[1] up to p[length - 1].
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 where two bytes begin, and ED A0 80 decodes to the
    // surrogate 0xD800, so both are refused.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

int firstBadUtf8Line(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    int line = 1;
    for (qsizetype i = 0; i < size;) {
        const int length = utf8SequenceLength(data + i, size - i);
        if (length == 0)
            return line;
        // A line feed is a one-byte sequence, so looking at the first byte of each sequence finds
        // them all.
        if (data[i] == '\n')
            ++line;
        i += length;
    }
    return 0;
}

namespace {

// Reads the records of a CSV text one by one, counting its lines.
class CsvReader
{
public:
    CsvReader(const QByteArray &bytes, const QString &fileName)
        : m_bytes(bytes)
        , m_size(bytes.size())
        , m_fileName(fileName)
    {
    }

    bool atEnd() const { return m_pos >= m_size; }
    int line() const { return m_line; }
    // Skips a blank line, rather than read it as one empty field.
    bool skipBlankLine();
    Error readRecord(QStringList *fields);

private:
    // True at the end of the input as well as at LF or CRLF. A CR followed by anything else is
    // ordinary data.
    bool atRecordEnd(qsizetype at) const
    {
        return at >= m_size || m_bytes[at] == '\n'
            || (m_bytes[at] == '\r' && (at + 1 >= m_size || m_bytes[at + 1] == '\n'));
    }
    // Call only at a record end that is not the end of the input, since it reads m_bytes[m_pos]. A
    // lone CR as last byte moves m_pos one past m_size, which is why the end tests use >= and not
    // ==.
    void passLineEnd()
    {
        m_pos += m_bytes[m_pos] == '\r' ? 2 : 1;
        ++m_line;
    }
    Error failure(int line, const QString &what) const
    {
        return Error::failure(where(m_fileName, line) + what);
    }
    Error readQuoted(QByteArray *field);
    Error readPlain(QByteArray *field);

    // Held by reference, like the file name, so both must outlive the reader.
    const QByteArray &m_bytes;
    const qsizetype m_size;
    const QString &m_fileName;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// The caller tests atEnd first, because atRecordEnd is also true where no byte is left to pass.
bool CsvReader::skipBlankLine()
{
    if (!atRecordEnd(m_pos))
        return false;
    passLineEnd();
    return true;
}

Error CsvReader::readQuoted(QByteArray *field)
{
    // An unclosed quote swallows the rest of the input, so the error names the line where the
    // field opened, not the last one.
    const int quoteLine = m_line;
    ++m_pos;
    for (;;) {
        if (m_pos >= m_size)
            return failure(quoteLine, QStringLiteral("quoted field is not closed"));
        const char c = m_bytes[m_pos];
        if (c == '"') {
            // A doubled quote stands for one: "a""b" reads as a"b.
            if (m_pos + 1 < m_size && m_bytes[m_pos + 1] == '"') {
                *field += '"';
                m_pos += 2;
                continue;
            }
            ++m_pos;
            break;
        }
        // Line breaks inside quotes are part of the field and never reach passLineEnd, so they are
        // counted here.
        if (c == '\n')
            ++m_line;
        *field += c;
        ++m_pos;
    }
    if (m_pos < m_size && m_bytes[m_pos] != ',' && !atRecordEnd(m_pos))
        return failure(m_line, QStringLiteral("text after a closing quote"));
    return {};
}

Error CsvReader::readPlain(QByteArray *field)
{
    while (m_pos < m_size && m_bytes[m_pos] != ',' && !atRecordEnd(m_pos)) {
        // readRecord sends a field that starts with a quote to readQuoted, so a quote met here
        // follows other text.
        if (m_bytes[m_pos] == '"')
            return failure(m_line, QStringLiteral("quote inside an unquoted field"));
        *field += m_bytes[m_pos++];
    }
    return {};
}

Error CsvReader::readRecord(QStringList *fields)
{
    fields->clear();
    for (;;) {
        QByteArray field;
        const bool quoted = m_pos < m_size && m_bytes[m_pos] == '"';
        if (Error error = quoted ? readQuoted(&field) : readPlain(&field))
            return error;
        *fields << QString::fromUtf8(field);
        // Going round again after the comma means that a trailing one yields a last empty field:
        // "a," is two fields.
        if (m_pos < m_size && m_bytes[m_pos] == ',') {
            ++m_pos;
            continue;
        }
        break;
    }
    // The last record may lack a line end.
    if (m_pos < m_size)
        passLineEnd();
    return {};
}

} // namespace

Error parseCsv(const QByteArray &input, const QString &fileName, CsvTable *table)
{
    *table = CsvTable();
    // Checked before decoding, because QString::fromUtf8 would quietly put replacement characters
    // for bad bytes.
    if (const int bad = firstBadUtf8Line(input))
        return Error::failure(where(fileName, bad) + QStringLiteral("not valid UTF-8"));

    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // The reader takes the size when built and refers to bytes, so the byte order mark has to be
    // gone by now.
    CsvReader reader(bytes, fileName);
    bool haveHeader = false;
    QStringList fields;
    while (!reader.atEnd()) {
        // Taken before reading, since a quoted field can carry the reader several lines on.
        const int recordLine = reader.line();
        if (reader.skipBlankLine())
            continue;
        if (Error error = reader.readRecord(&fields))
            return error;
        if (!haveHeader) {
            table->header = fields;
            haveHeader = true;
        } else if (fields.size() != table->header.size()) {
            return Error::failure(where(fileName, recordLine)
                                  + QStringLiteral("%1 fields, but the header has %2")
                                        .arg(fields.size())
                                        .arg(table->header.size()));
        } else {
            table->records.push_back({recordLine, fields});
        }
    }
    if (!haveHeader)
        return Error::failure(where(fileName, 1) + QStringLiteral("no header line"));
    return {};
}

Error readCsvFile(const QString &fileName, CsvTable *table)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(
            QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
    return parseCsv(file.readAll(), fileName, table);
}

Error readCsvFile(const QString &fileName, const QStringList &header, CsvTable *table)
{
    if (Error error = readCsvFile(fileName, table))
        return error;
    // Compares names and order, so callers may then index fields by fixed position.
    if (table->header != header)
        return Error::failure(
            where(fileName, 1)
            + QStringLiteral("header must be %1").arg(header.join(QLatin1Char(','))));
    return {};
}

Error recordError(const QString &fileName, const CsvRecord &record, const QString &message)
{
    return Error::failure(where(fileName, record.line) + message);
}

QByteArray csvLine(const QStringList &fields)
{
    // Without the quotes this would be a bare line end, which parseCsv skips as blank.
    if (fields.size() == 1 && fields[0].isEmpty())
        return "\"\"\n";
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const QByteArray field = fields[i].toUtf8();
        if (field.contains(',') || field.contains('"') || field.contains('\n')
            || field.contains('\r')) {
            QByteArray quoted = field;
            quoted.replace('"', "\"\"");
            line += '"' + quoted + '"';
        } else {
            line += field;
        }
    }
    return line + '\n';
}

Error writeCsvFile(const QString &fileName, const QStringList &header,
                   const QList<QStringList> &records)
{
    QByteArray bytes = csvLine(header);
    for (const QStringList &record : records)
        bytes += csvLine(record);
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file until commit, so a failed or short write leaves the old
    // file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Error::failure(
            QStringLiteral("%1: cannot write: %2").arg(fileName, file.errorString()));
    return {};
}

} // namespace CodeDb

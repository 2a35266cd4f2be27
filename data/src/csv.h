#pragma once

#include "error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace CodeDb {

// A CSV file as read: the header line, then each record with the line it starts on,
// so that every later complaint can name the line a person should look at.
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

struct CsvTable
{
    QStringList header;
    std::vector<CsvRecord> records;
};

// Reads RFC 4180 CSV from UTF-8 bytes. Records end with LF or CRLF; a leading byte
// order mark and blank lines are skipped, because spreadsheet programs and hand
// edits leave them. Every record must have as many fields as the header.
// A failure says "FILE:LINE: what is wrong".
Error parseCsv(const QByteArray &bytes, const QString &fileName, CsvTable *table);

// Reads the file and parses it as above; a file that cannot be read is an error too.
Error readCsvFile(const QString &fileName, CsvTable *table);

// The same for a file of ours, whose header must be exactly `header`, so that a
// column cannot go missing or move unnoticed.
Error readCsvFile(const QString &fileName, const QStringList &header, CsvTable *table);

// A complaint about one record, "FILE:LINE: message", naming the line to look at.
Error recordError(const QString &fileName, const CsvRecord &record, const QString &message);

// One record as parseCsv reads it back: fields joined by commas, a field quoted
// only where it holds a comma, a quote or a line break (quotes inside doubled),
// and LF at the end. Quoting no more than that keeps the files plain to read and
// their diffs small; a record of one empty field is written "" so that it is not
// taken for a blank line.
QByteArray csvLine(const QStringList &fields);

// Writes the header and the records as UTF-8 CSV without a byte order mark. The
// file is replaced only once the whole of it is written.
Error writeCsvFile(const QString &fileName, const QStringList &header,
                   const QList<QStringList> &records);

// The 1-based line of the first byte that is not well-formed UTF-8, or 0 if there is none.
int firstBadUtf8Line(const QByteArray &bytes);

} // namespace CodeDb

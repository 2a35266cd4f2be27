#pragma once

#include "error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace codedb {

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

// The 1-based line of the first byte that is not well-formed UTF-8, or 0 if there is none.
int firstBadUtf8Line(const QByteArray &bytes);

} // namespace codedb

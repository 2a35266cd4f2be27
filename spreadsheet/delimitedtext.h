#pragma once

#include <QString>
#include <QStringList>

// Lines of CSV and tab-separated text, each cell guarded as
// SpreadsheetCell::guarded() says. No line end.
namespace DelimitedText {

// RFC 4180: a cell with a comma, quote or line break in double quotes, a quote
// inside doubled.
QString csvLine(const QStringList &cells);
// Tabs and line breaks in a cell become spaces: a spreadsheet takes each
// cell as one column.
QString tsvLine(const QStringList &cells);

} // namespace DelimitedText

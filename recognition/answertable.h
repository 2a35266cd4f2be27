#pragma once

#include "recogniser.h"

#include <QList>
#include <QString>
#include <QStringList>

// The answers to a list of texts as a table: 行号, 输入, 识别为, then the place
// columns, one line per named row, or one line with 未识别 and empty place
// columns; and that table written as CSV, tab-separated text or JSON lines.
namespace AnswerTable {

enum Columns { WithoutDivisionCode, WithDivisionCode };

QStringList header(Columns columns);

// The lines of one text's answer.
QList<QStringList> lines(int lineNumber, const QString &input, const Recognition &recognition,
                         const Recogniser &recogniser, Columns columns);

// RFC 4180: a cell with a comma, quote or line break in double quotes, a quote
// inside doubled. No line end.
QString csvLine(const QStringList &cells);
// Tabs and line breaks in a cell become spaces: a spreadsheet takes each
// cell as one column.
QString tsvLine(const QStringList &cells);
// One JSON object: 行号, 输入, 识别为, 说明 (empty when there is nothing to say) and
// 行, the named rows with every place column. No line end.
QString jsonLine(int lineNumber, const QString &input, const Recognition &recognition,
                 const Recogniser &recogniser);

} // namespace AnswerTable

#pragma once

#include "recogniser.h"

#include <QList>
#include <QString>
#include <QStringList>

// The answers to a list of texts as a table: 行号, 输入, 识别为, then the place
// columns, then 说明, one line per named row, or one line with 未识别, empty place
// columns and why; and the answers as JSON lines.
namespace AnswerTable {

QStringList header();
// The column of the reason: why nothing was found, or where a number was placed.
int noteColumn();

// The lines of one text's answer.
QList<QStringList> lines(int lineNumber, const QString &input, const Recognition &recognition,
                         const Recogniser &recogniser);
// One JSON object: 行号, 输入, 识别为, 说明 (empty when there is nothing to say) and
// 行, the named rows with every place column. No line end.
QString jsonLine(int lineNumber, const QString &input, const Recognition &recognition,
                 const Recogniser &recogniser);

} // namespace AnswerTable

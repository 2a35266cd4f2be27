#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A table as HTML for the clipboard, beside its tab-separated text: Calc and
// Excel paste the HTML when they can, and take a cell marked as text as
// written, so 010 keeps its zero and =广灵县 stays words. Only the columns
// named as numbers are left for the spreadsheet to read.
namespace HtmlTable {

QString html(const QStringList &header, const QList<QStringList> &rows,
             const QList<int> &numberColumns);

} // namespace HtmlTable

#include "htmltable.h"

#include "spreadsheetcell.h"

namespace HtmlTable {

namespace {

// Calc reads the number format from sdnum (language; 0; format), Excel from
// mso-number-format; @ is the text format in both.
const QString textCell
    = QStringLiteral("<td sdnum=\"2052;0;@\" style=\"mso-number-format:'\\@'\">");

QString row(const QStringList &cells, const QList<int> &numberColumns)
{
    QString line = QStringLiteral("<tr>");
    for (int c = 0; c < cells.size(); ++c) {
        line += numberColumns.contains(c) ? QStringLiteral("<td>") : textCell;
        line += SpreadsheetCell::xmlSafe(cells[c]).toHtmlEscaped() + QStringLiteral("</td>");
    }
    return line + QStringLiteral("</tr>\n");
}

} // namespace

QString html(const QStringList &header, const QList<QStringList> &rows,
             const QList<int> &numberColumns)
{
    QString text = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>\n");
    text += row(header, {});
    for (const QStringList &cells : rows)
        text += row(cells, numberColumns);
    return text + QStringLiteral("</table></body></html>\n");
}

} // namespace HtmlTable

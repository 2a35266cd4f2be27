/*
 * Joins cells into one line of CSV or tab-separated text, guarding each cell against being read as
 * a formula before applying the format's own rules.
 */
#include "delimitedtext.h"

#include "spreadsheetcell.h"

namespace DelimitedText {

QString csvLine(const QStringList &cells)
{
    QStringList quoted;
    for (const QString &text : cells) {
        // Guarding comes before quoting so that the apostrophe lands inside the quotes: =A,B
        // becomes "'=A,B".
        const QString cell = SpreadsheetCell::guarded(text);
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"'))
            || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
            QString inner = cell;
            inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            quoted << QLatin1Char('"') + inner + QLatin1Char('"');
        } else {
            quoted << cell;
        }
    }
    return quoted.join(QLatin1Char(','));
}

QString tsvLine(const QStringList &cells)
{
    QStringList plain;
    for (const QString &text : cells) {
        // Guarding must see the cell before tabs are replaced, because a leading tab is one of its
        // signs: a tab and x become an apostrophe, a space and x.
        QString cell = SpreadsheetCell::guarded(text);
        for (const QChar c : {u'\t', u'\n', u'\r'})
            cell.replace(c, QLatin1Char(' '));
        plain << cell;
    }
    return plain.join(QLatin1Char('\t'));
}

} // namespace DelimitedText

/*
 * Turns a Recognition into text cells or a finished output line, keeping no state. For CSV and
 * tab-separated output, header() and lines() give the same number of cells when called with the
 * same Columns, and csvLine() or tsvLine() joins each list into a line. jsonLine() works straight
 * from the recognition instead, and writes one object per text with the rows nested inside.
 */
#include "answertable.h"

namespace AnswerTable {

namespace {

// WithoutDivisionCode drops the last column, so the division code has to stay last in
// PlaceRows::columnNames().
int placeColumnCount(Columns columns)
{
    const int all = int(PlaceRows::columnNames().size());
    return columns == WithDivisionCode ? all : all - 1;
}

QString jsonString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += QLatin1Char('\\') + c;
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c == u'\r')
            quoted += QStringLiteral("\\r");
        else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

QStringList header(Columns columns)
{
    return QStringList{QStringLiteral("行号"), QStringLiteral("输入"), QStringLiteral("识别为")}
    + PlaceRows::columnNames().mid(0, placeColumnCount(columns));
}

QList<QStringList> lines(int lineNumber, const QString &input, const Recognition &recognition,
                         const Recogniser &recogniser, Columns columns)
{
    const QStringList start = {QString::number(lineNumber), input, recognition.label()};
    const int places = placeColumnCount(columns);
    if (recognition.rows.isEmpty()) {
        QStringList line = start;
        for (int c = 0; c < places; ++c)
            line << QString();
        return {line};
    }
    QList<QStringList> result;
    // The row numbers index recogniser.rows(), so the recognition must come from this same
    // recogniser.
    for (int row : recognition.rows) {
        QStringList line = start;
        for (int c = 0; c < places; ++c)
            line << PlaceRows::value(recogniser.rows()[row], c);
        result << line;
    }
    return result;
}

QString csvLine(const QStringList &cells)
{
    QStringList quoted;
    for (const QString &cell : cells) {
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"'))
            || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
            // The cell a,"b" becomes "a,""b""". Inner quotes are doubled before the outer ones go
            // on, or those would be doubled too.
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
    for (QString cell : cells) {
        for (const QChar c : {u'\t', u'\n', u'\r'})
            cell.replace(c, QLatin1Char(' '));
        plain << cell;
    }
    return plain.join(QLatin1Char('\t'));
}

QString jsonLine(int lineNumber, const QString &input, const Recognition &recognition,
                 const Recogniser &recogniser)
{
    const QStringList names = PlaceRows::columnNames();
    QStringList rows;
    for (int row : recognition.rows) {
        QStringList members;
        for (int c = 0; c < names.size(); ++c) {
            members << jsonString(names[c]) + QLatin1Char(':')
                    + jsonString(PlaceRows::value(recogniser.rows()[row], c));
        }
        rows << QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    // The four texts go into one arg() call, which fills their places in a single pass, so a %3
    // typed in the input stays as it is; chained calls would replace it.
    return QStringLiteral("{\"行号\":%1,\"输入\":%2,\"识别为\":%3,\"说明\":%4,\"行\":[%5]}")
        .arg(lineNumber)
        .arg(jsonString(input), jsonString(recognition.label()), jsonString(recognition.note),
             rows.join(QLatin1Char(',')));
}

} // namespace AnswerTable

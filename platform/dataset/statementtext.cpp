/*
 * Answers questions about an SQL statement from its characters alone, without parsing it. One
 * scanner skips quoted text and comments and hands the positions in between to a callback, which
 * says where to go on; the parameter, row and source checks are such callbacks. Nothing is kept
 * between calls but constant patterns and keyword lists, so the functions can be called in any
 * order.
 */
#include "statementtext.h"

#include <QRegularExpression>

#include <algorithm>

namespace StatementText {

namespace {

// Visits the statement's text outside quotes and comments.
template<typename Visit>
void scan(const QString &sql, Visit visit)
{
    const qsizetype n = sql.size();
    // The visitor returns the next position to look at, which must lie past the one it was given,
    // or the loop does not end.
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        QChar close;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            // A doubled quote needs no case of its own: in 'it''s' the first literal ends at the
            // second quote and another starts right after it. An unclosed quote takes the rest of
            // the text.
            const qsizetype end = sql.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            i = visit(i);
        }
    }
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool isOneOf(QStringView word, const QStringList &keywords)
{
    return std::any_of(keywords.begin(), keywords.end(), [word](const QString &keyword) {
        return word.compare(keyword, Qt::CaseInsensitive) == 0;
    });
}

const QRegularExpression &leadingSelect()
{
    static const QRegularExpression select(QStringLiteral("^\\s*select\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    return select;
}

} // namespace

// A named parameter is a colon and a word; a cast's double colon is none.
template<typename Found>
void scanParameters(const QString &sql, Found found)
{
    // found gets the colon's position and the one after the word: for "a = :id" these are 4 and 7.
    scan(sql, [&](qsizetype i) {
        if (sql[i] != QLatin1Char(':'))
            return i + 1;
        if (i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':'))
            return i + 2;
        qsizetype end = i + 1;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        if (end > i + 1)
            found(i, end);
        return end;
    });
}

QStringList parameterNames(const QString &sql)
{
    QStringList names;
    scanParameters(sql, [&](qsizetype start, qsizetype end) {
        const QStringView name = QStringView(sql).mid(start + 1, end - start - 1);
        // The comparison is case-sensitive: :Id and :id make two entries.
        if (!names.contains(name))
            names << name.toString();
    });
    return names;
}

QString withNumberedParameters(const QString &sql)
{
    const QStringList names = parameterNames(sql);
    QString numbered;
    qsizetype copied = 0;
    scanParameters(sql, [&](qsizetype start, qsizetype end) {
        const QString name = sql.mid(start + 1, end - start - 1);
        numbered += QStringView(sql).mid(copied, start - copied);
        // A repeated name keeps the number of its first use: "a = :x OR b = :y OR c = :x" becomes
        // "a = $1 OR b = $2 OR c = $1".
        numbered += QLatin1Char('$') + QString::number(names.indexOf(name) + 1);
        copied = end;
    });
    numbered += QStringView(sql).mid(copied);
    return numbered;
}

bool selectsTableRows(const QString &sql)
{
    if (!leadingSelect().match(sql).hasMatch())
        return false;
    static const QStringList refused
        = {"group", "distinct", "union", "intersect", "except", "values", "with", "window", "over"};
    bool ok = true;
    scan(sql, [&](qsizetype i) {
        if (!isWordChar(sql[i]))
            return i + 1;
        qsizetype end = i;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        // Whole words are compared, so a column named group_id does not refuse the select.
        if (isOneOf(QStringView(sql).mid(i, end - i), refused))
            ok = false;
        return end;
    });
    return ok;
}

bool readsOneSource(const QString &sql)
{
    static const QStringList fromEnds = {"where", "group", "having", "window", "order", "limit"};
    // Inside parentheses, words and commas belong to subqueries or function calls and are passed
    // over.
    int depth = 0;
    bool inFrom = false;
    bool done = false;
    bool one = true;
    scan(sql, [&](qsizetype i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            depth += c == QLatin1Char('(') ? 1 : -1;
            return i + 1;
        }
        if (depth != 0 || done)
            return i + 1;
        // Commas before FROM separate result columns; after it, as in FROM a, b, they separate
        // tables.
        if (c == QLatin1Char(',') && inFrom) {
            one = false;
            return i + 1;
        }
        if (!isWordChar(c))
            return i + 1;
        qsizetype end = i;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        const QStringView word = QStringView(sql).mid(i, end - i);
        if (isOneOf(word, {QStringLiteral("from")}))
            inFrom = true;
        else if (inFrom && isOneOf(word, {QStringLiteral("join")}))
            one = false;
        else if (inFrom && isOneOf(word, fromEnds))
            done = true;
        return end;
    });
    return one;
}

QString withLeadingColumn(const QString &sql, const QString &column)
{
    QString text = sql;
    // "select a from t" with the column rowid becomes "SELECT rowid, a from t"; text that does not
    // begin with a select comes back unchanged.
    return text.replace(leadingSelect(), QStringLiteral("SELECT %1, ").arg(column));
}

QString quotedName(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace StatementText

#include "statementtext.h"

#include <QRegularExpression>

namespace StatementText {

namespace {

// Visits the statement's text outside quotes and comments.
template<typename Visit>
void scan(const QString &sql, Visit visit)
{
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        QChar close;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            const qsizetype end = sql.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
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

const QRegularExpression &leadingSelect()
{
    static const QRegularExpression select(QStringLiteral("^\\s*select\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    return select;
}

} // namespace

QStringList parameterNames(const QString &sql)
{
    QStringList names;
    scan(sql, [&](qsizetype i) {
        if (sql[i] != QLatin1Char(':'))
            return i + 1;
        qsizetype end = i + 1;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        if (end > i + 1 && !names.contains(sql.mid(i + 1, end - i - 1)))
            names << sql.mid(i + 1, end - i - 1);
        return end;
    });
    return names;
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
        if (refused.contains(sql.mid(i, end - i).toLower()))
            ok = false;
        return end;
    });
    return ok;
}

bool readsOneSource(const QString &sql)
{
    static const QStringList fromEnds = {"where", "group", "having", "window", "order", "limit"};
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
        if (c == QLatin1Char(',') && inFrom) {
            one = false;
            return i + 1;
        }
        if (!isWordChar(c))
            return i + 1;
        qsizetype end = i;
        while (end < sql.size() && isWordChar(sql[end]))
            ++end;
        const QString word = sql.mid(i, end - i).toLower();
        if (word == QLatin1String("from"))
            inFrom = true;
        else if (inFrom && word == QLatin1String("join"))
            one = false;
        else if (inFrom && fromEnds.contains(word))
            done = true;
        return end;
    });
    return one;
}

QString withLeadingColumn(const QString &sql, const QString &column)
{
    QString text = sql;
    return text.replace(leadingSelect(), QStringLiteral("SELECT %1, ").arg(column));
}

} // namespace StatementText

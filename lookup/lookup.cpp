#include "lookup.h"

#include "codedatabase.h"
#include "query.h"

QString lookupColumn(TLookupField field)
{
    switch (field) {
    case lfAreaName:
        return QStringLiteral("地区名称");
    case lfProvince:
        return QStringLiteral("省市名");
    case lfPostalCode:
        return QStringLiteral("邮政编码");
    case lfAreaCode:
        return QStringLiteral("电话区号");
    }
    Q_UNREACHABLE();
}

// The column is compared as the grid shows it (as_shown): a file made by
// another program may hold numbers there, which the grid shows in a text of
// its own. Exact matches ignore trailing blanks (RTRIM) whatever collation the
// file's columns were declared with; the values in the IN list let an index
// of that collation find the stored texts and numbers that can match, and the
// shown text then decides. A contains match calls as_shown only where the
// engine's text of a value differs from the shown one: for REAL values.
QString lookupStatement(const TLookupRequest &request)
{
    if (request.Kind == lkFullListing)
        return CodeDatabase::fullListing();
    const QString column = QLatin1Char('"') + lookupColumn(request.Field) + QLatin1Char('"');
    if (request.Match == mmExact) {
        return QStringLiteral("select * from abcd where %1 collate rtrim in"
                              " (:value, cast(:value as integer), cast(:value as real))"
                              " and as_shown(%1) = :value collate rtrim")
            .arg(column);
    }
    return QStringLiteral("select * from abcd where"
                          " (case when typeof(%1) = 'real' then as_shown(%1) else %1 end)"
                          " like :value")
        .arg(column);
}

QString lookupValue(const TLookupRequest &request)
{
    if (request.Match == mmContains)
        return QLatin1Char('%') + request.Text + QLatin1Char('%');
    return request.Text;
}

Error RunLookup(TADOQuery &query, const TLookupRequest &request)
{
    // The engine ends a pattern at U+0000, so such a text would match what
    // was never asked for; it cannot be typed, only pasted.
    if (request.Kind == lkCriterion && request.Text.contains(QChar(0)))
        return Error::failure(QStringLiteral("查询条件不能含有空字符 (U+0000)"));
    query.Close();
    query.clearSQL();
    query.addSQL(lookupStatement(request));
    if (request.Kind == lkCriterion)
        query.Parameters().first().value = lookupValue(request);
    return query.Open();
}

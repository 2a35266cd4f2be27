#include "lookup.h"

#include "codedatabase.h"
#include "connection.h"
#include "query.h"

TLookupRequest lookupRequest(TLookupField field, TMatchMode match, const QString &text)
{
    TLookupRequest request;
    request.Kind = lkCriterion;
    request.Field = field;
    request.Match = match;
    request.Text = text;
    return request;
}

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

// The column is compared as the grid shows it: a file made by another
// program may hold numbers there. How, the engine knows.
QString lookupStatement(TADOConnection &connection, const TLookupRequest &request)
{
    if (request.Kind == lkFullListing)
        return CodeDatabase::fullListing();
    const QString table = QStringLiteral("abcd");
    const QString column = lookupColumn(request.Field);
    const QString parameter = QStringLiteral("value");
    return QStringLiteral("select * from abcd where ")
        + (request.Match == mmExact ? connection.shownEquals(table, column, parameter)
                                    : connection.shownLike(table, column, parameter));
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
    if (!query.connection())
        return Error::failure(QStringLiteral("查询没有连接到数据库"));
    query.Close();
    query.clearSQL();
    query.addSQL(lookupStatement(*query.connection(), request));
    if (request.Kind == lkCriterion)
        query.Parameters().first().value = lookupValue(request);
    return query.Open();
}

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

TLookupRequest rowRequest(const QList<QPair<QString, QString>> &columnValues)
{
    TLookupRequest request;
    request.Kind = lkRow;
    request.Row = columnValues;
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
    if (request.Kind == lkRow) {
        QStringList equals;
        for (int i = 0; i < request.Row.size(); ++i) {
            equals << connection.shownEquals(table, request.Row[i].first,
                                             QStringLiteral("value%1").arg(i));
        }
        return QStringLiteral("select * from abcd where ") + equals.join(QStringLiteral(" and "));
    }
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

// SQLite refuses a LIKE pattern of more than 50,000 bytes (its
// SQLITE_MAX_LIKE_PATTERN_LENGTH), and only as the statement runs, when the
// old rows are gone and with no words for the user. A server has no such limit.
constexpr int maxPatternBytes = 50000;

Error lookupTextError(const TADOConnection &connection, const TLookupRequest &request)
{
    if (request.Kind == lkRow && request.Row.isEmpty())
        return Error::failure(QStringLiteral("没有要查询的行"));
    if (request.Kind != lkCriterion)
        return {};
    // The engine ends a pattern at U+0000, so such a text would match what
    // was never asked for; it cannot be typed, only pasted.
    if (request.Text.contains(QChar(0)))
        return Error::failure(QStringLiteral("查询条件不能含有空字符 (U+0000)"));
    const qsizetype patternBytes = lookupValue(request).toUtf8().size();
    if (request.Match == mmContains && !connection.isServer() && patternBytes > maxPatternBytes) {
        const int maxTextBytes = maxPatternBytes - 2; // the two % around it
        return Error::failure(
            Error::InvalidValue,
            QStringLiteral("模糊查询的查询条件太长, 数据库无法查询: 最多 %1 个字节 (约 %2 个汉字), "
                           "现在有 %3 个字节。请缩短查询条件。")
                .arg(maxTextBytes)
                .arg(maxTextBytes / 3)
                .arg(patternBytes - 2));
    }
    return {};
}

Error RunLookup(TADOQuery &query, const TLookupRequest &request)
{
    if (!query.connection())
        return Error::failure(QStringLiteral("查询没有连接到数据库"));
    if (Error error = lookupTextError(*query.connection(), request))
        return error;
    query.Close();
    query.clearSQL();
    query.addSQL(lookupStatement(*query.connection(), request));
    if (request.Kind == lkCriterion)
        query.Parameters().first().value = lookupValue(request);
    for (int i = 0; i < request.Row.size() && request.Kind == lkRow; ++i) {
        if (Parameter *parameter = query.parameterByName(QStringLiteral("value%1").arg(i)))
            parameter->value = request.Row[i].second;
    }
    return query.Open();
}

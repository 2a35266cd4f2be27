/*
 * Reads the code table into PlaceRow values and hands their columns back by number. The order in
 * columnNames() is the contract: read() looks up each name's field in the query and stores through
 * member(), and value() reads back by the same numbers.
 */
#include "placerows.h"

#include "codedatabase.h"
#include "query.h"

namespace PlaceRows {

QStringList columnNames()
{
    return {QStringLiteral("省市名"),   QStringLiteral("所属地区"), QStringLiteral("地区名称"),
            QStringLiteral("邮政编码"), QStringLiteral("电话区号"), QStringLiteral("区划代码")};
}

namespace {

// The order must match columnNames() and value(): column 2 is areaName in all three. The column is
// not range-checked, so it must be 0 to 5.
QString *member(PlaceRow &row, int column)
{
    QString *members[] = {&row.province,   &row.parentName, &row.areaName,
                          &row.postalCode, &row.areaCode,   &row.divisionCode};
    return members[column];
}

} // namespace

QString value(const PlaceRow &row, int column)
{
    switch (column) {
    case 0:
        return row.province;
    case 1:
        return row.parentName;
    case 2:
        return row.areaName;
    case 3:
        return row.postalCode;
    case 4:
        return row.areaCode;
    case 5:
        return row.divisionCode;
    }
    return {};
}

Error read(TADOConnection &connection, QList<PlaceRow> *rows)
{
    TADOQuery query;
    query.setConnection(&connection);
    query.setSQL({CodeDatabase::fullListing()});
    if (Error error = query.Open())
        return error;
    const QStringList names = columnNames();
    QList<int> fields;
    for (const QString &name : names)
        fields << query.fieldIndex(name);
    rows->clear();
    rows->reserve(query.recordCount());
    for (int r = 0; r < query.recordCount(); ++r) {
        PlaceRow row;
        for (int c = 0; c < names.size(); ++c) {
            // A negative index marks a column the query lacks; its member stays an empty string.
            if (fields[c] >= 0)
                *member(row, c) = query.displayText(r, fields[c]);
        }
        rows->append(row);
    }
    return {};
}

} // namespace PlaceRows

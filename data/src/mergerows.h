#pragma once

#include "mergeterms.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// The rows of the code table as the merge sees them, and when two of them hold the
// same values or stand for the same place.
namespace CodeDb::Merging {

inline const QString table = QStringLiteral("abcd");
// The columns that the merge reads and writes, in table order. Other columns are
// the user's own: the merge leaves them as they are.
inline const QStringList codeColumns
    = {QStringLiteral("地区名称"), QStringLiteral("省市名"),   QStringLiteral("邮政编码"),
       QStringLiteral("电话区号"), QStringLiteral("所属地区"), QStringLiteral("区划代码")};
enum Column { placeName = 0, regionName = 1, parentName = 4, divisionCode = 5 };

struct Row
{
    qint64 rowid = 0;
    CodeRow values;
    // Something in a column the user added to the table.
    bool ownColumns = false;
};

// NULL and the empty text both say "no value": the grid saves an emptied cell as
// the empty text, the data build writes NULL.
bool blank(const QVariant &value);

bool sameRow(const CodeRow &a, const CodeRow &b);

// The place a row stands for: its 区划代码, or where it has none its 省市名, 所属地区
// and 地区名称.
QString keyOf(const CodeRow &row);

} // namespace CodeDb::Merging

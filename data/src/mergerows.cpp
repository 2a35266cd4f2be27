/*
 * Compares rows of the code table by value and by place. sameRow goes through the code columns and
 * treats all blank values as equal, while keyOf builds a text key that ignores trailing spaces.
 * Two rows can therefore share a key and still differ in their values.
 */
#include "mergerows.h"

namespace CodeDb::Merging {

namespace {

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (blank(a) || blank(b))
        return blank(a) && blank(b);
    // The type is checked as well because QVariant calls the numbers 1 and 1.0 equal.
    return a.typeId() == b.typeId() && a == b;
}

// A key's part as the columns' RTRIM collation compares it: trailing blanks do not count.
QString keyPart(const QVariant &value)
{
    QString text = blank(value) ? QString() : value.toString();
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace

bool blank(const QVariant &value)
{
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

bool sameRow(const CodeRow &a, const CodeRow &b)
{
    for (int c = 0; c < codeColumns.size(); ++c) {
        if (!sameValue(a[c], b[c]))
            return false;
    }
    return true;
}

QString keyOf(const CodeRow &row)
{
    const QString code = keyPart(row[divisionCode]);
    // The prefixes keep codes and names apart, and the separator keeps "ab", "c" from matching
    // "a", "bc".
    if (!code.isEmpty())
        return QStringLiteral("code\x1f") + code;
    return QStringLiteral("name\x1f") + keyPart(row[regionName]) + QLatin1Char('\x1f')
        + keyPart(row[parentName]) + QLatin1Char('\x1f') + keyPart(row[placeName]);
}

} // namespace CodeDb::Merging

#include "numberreader.h"

#include "dialnumbers.h"
#include "mobileblocks.h"

#include <algorithm>

namespace {

constexpr int postalCodeLength = 6; // read as a code, not a number
constexpr int shortestNumber = 6;   // shorter digit runs are house numbers, unless a code
constexpr int longestAbroadCode = 8;
constexpr int longestAreaCode = 5;
constexpr int shortestSubscriber = 7;
constexpr int longestSubscriber = 8;
constexpr int mobileLength = 11;
// A two-digit area code (10, 2x) without its 0, and seven digits: the
// shortest landline after the calling code.
constexpr int shortestAfterCallingCode = 9;

} // namespace

NumberReader::NumberReader(const PlaceIndex &index, const AddressReader &addresses)
    : m_index(index)
    , m_addresses(addresses)
{
    const QList<PlaceRow> &rows = m_index.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (const QString code = rows[i].areaCode.trimmed(); !code.isEmpty())
            m_byAreaCode[code] << i;
    }
}

Recognition NumberReader::read(const QString &text) const
{
    Recognition firstMiss;
    for (const DialNumbers::Number &dialled : DialNumbers::find(text)) {
        const QString &digits = dialled.digits;
        if (digits.size() == postalCodeLength
            || (digits.size() < shortestNumber && !digits.startsWith(QLatin1Char('0'))))
            continue;
        Recognition found = number(digits, dialled.firstGroup);
        if (found.kind != Recognition::Nothing)
            return found;
        if (firstMiss.note.isEmpty())
            firstMiss = found;
    }
    return firstMiss;
}

Recognition NumberReader::number(const QString &digits, qsizetype firstGroup) const
{
    const QString mainland = QStringLiteral("0086");
    if (digits.startsWith(mainland) && digits.size() > mainland.size())
        return afterCallingCode(digits.mid(mainland.size()), digits);
    // The calling code without + or 00, as a mobile number is often written:
    // 8613912345678, 86 139 1234 5678.
    const QString callingCode = QStringLiteral("86");
    if (digits.size() == callingCode.size() + mobileLength && digits.startsWith(callingCode)
        && digits[callingCode.size()] == QLatin1Char('1'))
        return mobile(digits.mid(callingCode.size()));
    // And any other number after it, written apart: 86-21-6234-5678,
    // 86 571 8888 6666. Apart only, as a number without its area code may begin
    // with 86, and an extension after it (8657 1234-5678) makes it as long.
    if (firstGroup == callingCode.size() && digits.startsWith(callingCode)
        && digits.size() >= callingCode.size() + shortestAfterCallingCode) {
        const Recognition found = afterCallingCode(digits.mid(callingCode.size()), digits);
        if (found.kind != Recognition::Nothing)
            return found;
    }
    if (digits.startsWith(QStringLiteral("00"))) {
        for (qsizetype length = std::min<qsizetype>(digits.size(), longestAbroadCode); length > 2;
             --length) {
            const auto it = m_byAreaCode.constFind(digits.left(length));
            if (it != m_byAreaCode.cend()) {
                return Recognition::of(length == digits.size() ? Recognition::AreaCode
                                                               : Recognition::AbroadNumber,
                                       *it);
            }
        }
        return Recognition::nothing(QStringLiteral("表中没有号码 %1 的国家或地区代码").arg(digits));
    }
    if (digits.startsWith(QLatin1Char('1')))
        return mobile(digits);
    if (!digits.startsWith(QLatin1Char('0')))
        return Recognition::nothing(QStringLiteral("号码 %1 没有区号").arg(digits));
    for (qsizetype length = std::min<qsizetype>(digits.size(), longestAreaCode); length >= 3;
         --length) {
        const auto it = m_byAreaCode.constFind(digits.left(length));
        if (it == m_byAreaCode.cend())
            continue;
        const qsizetype subscriber = digits.size() - length;
        if (subscriber == 0)
            return Recognition::of(Recognition::AreaCode, *it);
        if (subscriber < shortestSubscriber || subscriber > longestSubscriber) {
            return Recognition::nothing(
                QStringLiteral("号码 %1 位数不对: 区号 %2 之后应有 7 或 8 位, 这里有 %3 位")
                    .arg(digits, digits.left(length))
                    .arg(subscriber));
        }
        return Recognition::of(Recognition::Landline, *it);
    }
    return Recognition::nothing(QStringLiteral("表中没有号码 %1 的区号").arg(digits));
}

// The number after the calling code 86: a mobile number, or a landline
// without the 0 of its area code. The 0 that some write all the same, out of
// habit or in parentheses (+86 (0)10 8765 4321), is left out.
Recognition NumberReader::afterCallingCode(QString national, const QString &digits) const
{
    if (national.startsWith(QLatin1Char('0')))
        national.remove(0, 1);
    if (national.isEmpty() || national.startsWith(QLatin1Char('0')))
        return Recognition::nothing(QStringLiteral("号码 %1 在 +86 之后不应以 0 开头").arg(digits));
    // Mobile numbers begin with 13 to 19; 10 8765 4321 is Beijing's 010.
    const bool isMobile
        = national.startsWith(QLatin1Char('1')) && !national.startsWith(QStringLiteral("10"));
    return isMobile ? mobile(national) : number(QLatin1Char('0') + national);
}

Recognition NumberReader::mobile(const QString &digits) const
{
    if (digits.size() != mobileLength) {
        return Recognition::nothing(
            QStringLiteral("号码 %1 位数不对: 手机号码应有 11 位, 这里有 %2 位")
                .arg(digits)
                .arg(digits.size()));
    }
    const QString where = MobileBlocks::placeOf(digits);
    if (where.isEmpty())
        return Recognition::nothing(QStringLiteral("手机号码 %1 归属地不详").arg(digits));
    Recognition place = m_addresses.read(where);
    const bool provinceAlone = std::all_of(place.rows.cbegin(), place.rows.cend(), [this](int row) {
        return m_index.isProvinceAlone(row);
    });
    if (place.kind == Recognition::Nothing || provinceAlone) {
        return Recognition::nothing(
            QStringLiteral("手机号码 %1 只能定位到%2, 表中没有它所在的城市").arg(digits, where));
    }
    place.kind = Recognition::Mobile;
    place.note = where;
    return place;
}

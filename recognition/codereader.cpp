/*
 * Looks up six-digit numbers in three hashes from code to row numbers, which the constructor fills
 * once from the index. read() takes the numbers DialNumbers finds in the text and hands those of
 * six digits to code(), which tries the exact hashes before the prefixes.
 */
#include "codereader.h"

#include "dialnumbers.h"

namespace {

constexpr int postalCodeLength = 6;
constexpr int nearestPrefix = 5;
constexpr int widestPrefix = 4; // the first four digits: one delivery area

} // namespace

// Keeps a reference to the index, which must outlive the reader.
CodeReader::CodeReader(const PlaceIndex &index)
    : m_index(index)
{
    const QList<PlaceRow> &rows = m_index.rows();
    for (int i = 0; i < rows.size(); ++i) {
        const QString postal = rows[i].postalCode.trimmed();
        if (!postal.isEmpty())
            m_byPostalCode[postal] << i;
        if (postal.size() == postalCodeLength) {
            // 310012 is filed under 31001 and 3100; the two lengths share one hash, as keys of
            // different length never collide.
            for (int length = nearestPrefix; length >= widestPrefix; --length)
                m_byPrefix[postal.left(length)] << i;
        }
        if (const QString code = rows[i].divisionCode.trimmed(); !code.isEmpty())
            m_byDivisionCode[code] << i;
    }
}

Recognition CodeReader::read(const QString &text) const
{
    Recognition firstMiss;
    for (const DialNumbers::Number &number : DialNumbers::find(text)) {
        const QString &digits = number.digits;
        if (digits.size() != postalCodeLength)
            continue;
        Recognition found = code(digits);
        // The first number that names a row wins; failing that, the first miss is returned for its
        // note.
        if (found.kind != Recognition::Nothing)
            return found;
        if (firstMiss.note.isEmpty())
            firstMiss = found;
    }
    return firstMiss;
}

Recognition CodeReader::code(const QString &digits) const
{
    if (const auto it = m_byPostalCode.constFind(digits); it != m_byPostalCode.cend())
        return Recognition::of(Recognition::PostalCode, *it);
    if (const auto it = m_byDivisionCode.constFind(digits); it != m_byDivisionCode.cend())
        return Recognition::of(Recognition::DivisionCode, *it);
    // Five digits are tried before four, so the closer rows hide those that share only four.
    for (int length = nearestPrefix; length >= widestPrefix; --length) {
        const QStringView prefix = QStringView(digits).left(length);
        const QList<int> near = m_byPrefix.value(prefix.toString());
        if (!near.isEmpty()) {
            Recognition found = Recognition::of(Recognition::NearPostalCode, near);
            found.note = QStringLiteral("表中没有邮编 %1, 这些行的邮编与它前 %2 位相同")
                             .arg(digits)
                             .arg(length);
            return found;
        }
    }
    return Recognition::nothing(
        QStringLiteral("表中没有邮编或区划代码 %1, 也没有前 4 位相同的邮编").arg(digits));
}

/*
 * Normalises a text once, then offers it to the address, number and code readers in turn. The
 * first reader that finds something ends the search; otherwise the answer is a miss that always
 * carries a note.
 */
#include "recogniser.h"

namespace {

QStringList areaNames(const QList<PlaceRow> &rows)
{
    QStringList names;
    names.reserve(rows.size());
    for (const PlaceRow &row : rows)
        names << row.areaName;
    return names;
}

} // namespace

// The readers are built on m_index, and numbers also on m_addresses, so those members must stay
// declared before them.
Recogniser::Recogniser(const QList<PlaceRow> &rows)
    : m_index(rows)
    , m_script(areaNames(rows))
    , m_addresses(m_index)
    , m_numbers(m_index, m_addresses)
    , m_codes(m_index)
    , m_readers{&m_addresses, &m_numbers, &m_codes}
{
}

Recognition Recogniser::recognise(const QString &text) const
{
    if (text.size() > maxTextLength)
        return Recognition::nothing(QStringLiteral("文本太长 (超过 %1 字)").arg(maxTextLength));
    // Full-width digits, letters and brackets become ASCII, traditional
    // characters simplified ones.
    const QString normal = m_script.convert(text.normalized(QString::NormalizationForm_KC));
    Recognition firstMiss;
    for (const TextReader *reader : m_readers) {
        Recognition found = reader->read(normal);
        if (found.kind != Recognition::Nothing)
            return found;
        // Keeps the earliest miss that gives a reason: if addresses return no note, numbers "x"
        // and codes "y", the answer says "x".
        if (firstMiss.note.isEmpty())
            firstMiss = found;
    }
    if (firstMiss.note.isEmpty())
        firstMiss.note = QStringLiteral("没有地名、电话号码或邮政编码");
    return firstMiss;
}

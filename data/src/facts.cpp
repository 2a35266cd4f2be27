/*
 * Turns CSV tables of added facts into lookups by division code, checking each line before it is
 * stored. The readers follow one pattern: read the table, clear the output, then check unit,
 * basis, value and duplicates line by line and insert. The first fault ends the read with earlier
 * lines already stored. They need the Units that readDivisions fills. PostalZones keeps its table
 * between calls, so read has to succeed before fits is asked; with no table, fits returns false
 * for every postal code.
 */
#include "facts.h"

#include <QRegularExpression>

namespace DefaultDb {

Error checkBasis(const QString &path, const CodeDb::CsvRecord &record)
{
    // The basis is found by position, so it must stay the last column in each table checked here.
    // Blanks alone do not count as a basis.
    if (record.fields.last().trimmed().isEmpty())
        return CodeDb::recordError(path, record,
                                   QStringLiteral("says nothing of what it rests on"));
    return {};
}

Error checkDivisionLine(const QString &path, const CodeDb::CsvRecord &record, const Units &units,
                        bool divisionSeen)
{
    if (Error error = checkUnitName(path, record, units))
        return error;
    if (Error error = checkBasis(path, record))
        return error;
    // The caller does the lookup and passes the result, so this check does not depend on what type
    // of container holds the values.
    if (divisionSeen)
        return CodeDb::recordError(
            path, record, QStringLiteral("division %1 has a line already").arg(record.fields[0]));
    return {};
}

QString listOrNone(QStringList items)
{
    // The list is taken by value, so sorting it leaves the caller's order alone.
    items.sort();
    return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(", "));
}

Error readCodeFacts(const QString &path, const Units &units, QHash<QString, Fact> *facts)
{
    static const QRegularExpression postal(QStringLiteral("^([0-9]{6})?$"));
    // Both patterns accept an empty field, so a line may give just one of the two codes. Here 010
    // and 0311 pass, while 10 and 01 do not.
    static const QRegularExpression area(QStringLiteral("^(0[0-9]{2,}|-)?$"));
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(path,
                                          {QStringLiteral("区划代码"), QStringLiteral("地区名称"),
                                           QStringLiteral("邮政编码"), QStringLiteral("电话区号"),
                                           QStringLiteral("依据")},
                                          &csv))
        return error;
    facts->clear();
    for (const CodeDb::CsvRecord &record : csv.records) {
        const QString &code = record.fields[0];
        if (Error error = checkDivisionLine(path, record, units, facts->contains(code)))
            return error;
        if (!postal.match(record.fields[2]).hasMatch())
            return CodeDb::recordError(path, record,
                                       QStringLiteral("postal code must be six digits or empty"));
        if (!area.match(record.fields[3]).hasMatch())
            return CodeDb::recordError(
                path, record,
                QStringLiteral("area code must be 0 and two or more digits, - or empty"));
        facts->insert(code, {record.fields[2], record.fields[3]});
    }
    return {};
}

Error PostalZones::read(const QString &path, const Units &units)
{
    static const QRegularExpression zones(QStringLiteral("^[0-9]{2}( [0-9]{2})*$"));
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(path,
                                          {QStringLiteral("区划代码"), QStringLiteral("地区名称"),
                                           QStringLiteral("邮区"), QStringLiteral("依据")},
                                          &csv))
        return error;
    // Clearing comes after the file was read, so an unreadable file leaves the earlier zones in
    // place, while a bad line further down does not.
    m_zones.clear();
    for (const CodeDb::CsvRecord &record : csv.records) {
        if (Error error = checkUnitName(path, record, units))
            return error;
        if (Error error = checkBasis(path, record))
            return error;
        if (!zones.match(record.fields[2]).hasMatch())
            return CodeDb::recordError(
                path, record,
                QStringLiteral("zones must be two-digit numbers separated by blanks"));
        if (m_zones.contains(record.fields[0]))
            return CodeDb::recordError(
                path, record,
                QStringLiteral("division %1 has a line already").arg(record.fields[0]));
        // The pattern above allows exactly one blank between zones, so "05 06" splits into 05 and
        // 06 and no empty entry can get into the list.
        m_zones.insert(record.fields[0], record.fields[2].split(QLatin1Char(' ')));
    }
    return {};
}

bool PostalZones::fits(const QString &code, const QString &postal) const
{
    // An empty postal code gives an empty zone, which no stored list contains, so it never fits.
    const QString zone = postal.left(2);
    // The three lookups widen each other: for 130102 the zones of 130000, 130100 and 130102 all
    // count, and one match is enough. A unit without a line yields an empty list from value(), so
    // it adds nothing and is no error.
    return m_zones.value(provinceOf(code)).contains(zone)
        || m_zones.value(prefectureOf(code)).contains(zone) || m_zones.value(code).contains(zone);
}

Error readSeats(const QString &path, const Units &units, QHash<QString, QString> *seats)
{
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(path,
                                          {QStringLiteral("区划代码"), QStringLiteral("地区名称"),
                                           QStringLiteral("驻地代码"), QStringLiteral("驻地名称"),
                                           QStringLiteral("依据")},
                                          &csv))
        return error;
    seats->clear();
    for (const CodeDb::CsvRecord &record : csv.records) {
        if (Error error = checkUnitName(path, record, units))
            return error;
        if (Error error = checkUnitName(path, record, units, 2))
            return error;
        if (Error error = checkBasis(path, record))
            return error;
        const QString &code = record.fields[0];
        // All three conditions are needed. For prefecture 130100 the seat 130102 passes and 130202
        // fails, as its prefecture is 130200. Without the county test 130100 could name itself as
        // its seat, because prefectureOf leaves it unchanged.
        if (levelOf(code) != Level::Prefecture || levelOf(record.fields[2]) != Level::County
            || prefectureOf(record.fields[2]) != code)
            return CodeDb::recordError(
                path, record,
                QStringLiteral("the seat must be a county-level unit of the prefecture"));
        if (seats->contains(code))
            return CodeDb::recordError(path, record,
                                       QStringLiteral("division %1 has a line already").arg(code));
        seats->insert(code, record.fields[2]);
    }
    return {};
}

} // namespace DefaultDb

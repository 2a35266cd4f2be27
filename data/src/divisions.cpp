/*
 * Works out the level and parent units of a six-digit division code from its digits, and reads the
 * CSV files keyed by such codes. readDivisions has to run first, because the Units it fills is
 * what readValues and checkUnitName look codes up in. Both readers stop at the first bad line and
 * return its error, with the lines before it already in the output, so the result is complete only
 * when no error comes back.
 */
#include "divisions.h"

#include <QRegularExpression>

namespace DefaultDb {

Level levelOf(const QString &code)
{
    // The longer suffix has to be tested first, since a province code also ends in 00: 130000 is a
    // province, 130100 a prefecture, 130102 a county.
    if (code.endsWith(QLatin1String("0000")))
        return Level::Province;
    return code.endsWith(QLatin1String("00")) ? Level::Prefecture : Level::County;
}

bool isProvinceDirect(const QString &code)
{
    // The third and fourth digits decide, so 429004 gives 90. For such a code prefectureOf still
    // returns a value, 429000, which names no prefecture.
    return code.mid(2, 2) == QLatin1String("90");
}

QString provinceOf(const QString &code)
{
    return code.left(2) + QLatin1String("0000");
}

QString prefectureOf(const QString &code)
{
    return code.left(4) + QLatin1String("00");
}

Error readDivisions(const QString &path, Units *units)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    CodeDb::CsvTable csv;
    if (Error error
        = CodeDb::readCsvFile(path, {QStringLiteral("区划代码"), QStringLiteral("地区名称")}, &csv))
        return error;
    units->clear();
    for (const CodeDb::CsvRecord &record : csv.records) {
        const QString &code = record.fields[0];
        if (!sixDigits.match(code).hasMatch() || record.fields[1].isEmpty())
            return CodeDb::recordError(path, record,
                                       QStringLiteral("not a six-digit code and a name"));
        // QMap::insert would replace the earlier entry without a word, so a duplicate has to be
        // caught before it.
        if (units->contains(code))
            return CodeDb::recordError(path, record,
                                       QStringLiteral("code %1 listed twice").arg(code));
        units->insert(code, {code, record.fields[1], levelOf(code)});
    }
    return {};
}

Error readValues(const QString &path, const QString &column, const Units &units,
                 QHash<QString, QString> *values)
{
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(
            path, {QStringLiteral("区划代码"), QStringLiteral("地区名称"), column}, &csv))
        return error;
    values->clear();
    for (const CodeDb::CsvRecord &record : csv.records) {
        if (Error error = checkUnitName(path, record, units))
            return error;
        if (values->contains(record.fields[0]))
            return CodeDb::recordError(
                path, record,
                QStringLiteral("division %1 has a line already").arg(record.fields[0]));
        values->insert(record.fields[0], record.fields[2]);
    }
    return {};
}

Error checkUnitName(const QString &path, const CodeDb::CsvRecord &record, const Units &units,
                    int codeColumn)
{
    const QString &code = record.fields[codeColumn];
    const auto unit = units.constFind(code);
    if (unit == units.constEnd())
        return CodeDb::recordError(path, record,
                                   QStringLiteral("no division %1 on the division list").arg(code));
    // The name is expected in the column right after the code: 0 and 1 by default, 2 and 3 when
    // readSeats checks the seat.
    if (unit->name != record.fields[codeColumn + 1])
        return CodeDb::recordError(path, record,
                                   QStringLiteral("division %1 is %2, not %3")
                                       .arg(code, unit->name, record.fields[codeColumn + 1]));
    return {};
}

} // namespace DefaultDb

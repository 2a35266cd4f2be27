/*
 * Builds the rows of the default table from the division list, the source and fact files, Taiwan's
 * places and the countries, and offers a check and a summary of the result. buildDefaultData reads
 * the inputs, then addUnitRows walks the units in code order, choosing each postal and area code
 * and placing Taiwan's places among them, and the countries follow at the end. Rows are plain
 * lists whose positions carry the meaning. The build does not call checkDefaultData, so a caller
 * has to run it to learn of duplicate or missing names.
 */
#include "defaultdata.h"

#include "countries.h"
#include "countypostcodes.h"
#include "divisions.h"
#include "facts.h"
#include "regions.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <vector>

namespace DefaultDb {

namespace {

const QStringList allRegionNames = regionNames();

const QString taiwanCode = QStringLiteral("710000");
const QString taiwanRegion = QStringLiteral("台湾");

// Positions within a row, which must agree with the order of rows.columns in buildDefaultData.
// Only the fields read back by the check and the summary are named.
enum Column { placeName = 0, regionName = 1, parentName = 4, divisionCode = 5 };

QString shortRegionName(const QString &provinceName)
{
    // The longer endings come before the plain 自治区 they contain: 新疆维吾尔自治区 becomes 新疆, where the
    // short ending tried first would leave 新疆维吾尔.
    static const QStringList suffixes = {
        QStringLiteral("特别行政区"), QStringLiteral("维吾尔自治区"), QStringLiteral("壮族自治区"),
        QStringLiteral("回族自治区"), QStringLiteral("自治区"),       QStringLiteral("省"),
        QStringLiteral("市"),
    };
    for (const QString &suffix : suffixes) {
        if (provinceName.endsWith(suffix))
            return provinceName.chopped(suffix.size());
    }
    return provinceName;
}

// Lists the counts in key order, as "a 2, b 1"; an empty map gives an empty string.
QString counted(const QMap<QString, int> &counts)
{
    QStringList items;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        items << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return items.join(QStringLiteral(", "));
}

// What the rows of the division list are made from.
struct Inputs
{
    Units units;
    QHash<QString, QString> postal; // sources/postcodes.csv
    QHash<QString, QString> area;   // sources/areacodes.csv
    QHash<QString, Fact> facts;
    PostalZones zones;
    // What settleCountyPostcodes makes of the postal values above; the county rows use this, not
    // the raw source.
    CountyPostcodes countyPostal;
    // Prefecture code to the code of the county-level unit whose postal code it takes when it has
    // none of its own.
    QHash<QString, QString> seats;
};

Error readInputs(const QString &sourcesDir, const QString &factsDir, Inputs *inputs)
{
    const QDir sources(sourcesDir);
    const QDir facts(factsDir);
    // The units come first because every later reader is given them.
    if (Error error
        = readDivisions(sources.filePath(QStringLiteral("divisions.csv")), &inputs->units))
        return error;
    if (Error error = readValues(sources.filePath(QStringLiteral("postcodes.csv")),
                                 QStringLiteral("邮政编码"), inputs->units, &inputs->postal))
        return error;
    if (Error error = readValues(sources.filePath(QStringLiteral("areacodes.csv")),
                                 QStringLiteral("电话区号"), inputs->units, &inputs->area))
        return error;
    if (Error error
        = readCodeFacts(facts.filePath(QStringLiteral("codes.csv")), inputs->units, &inputs->facts))
        return error;
    if (Error error
        = inputs->zones.read(facts.filePath(QStringLiteral("postal-zones.csv")), inputs->units))
        return error;
    // Needs the source values, facts and zones read above, so it cannot move up.
    if (Error error = settleCountyPostcodes(
            inputs->units, inputs->postal, inputs->facts, inputs->zones,
            facts.filePath(QStringLiteral("postcode-decisions.csv")), &inputs->countyPostal))
        return error;
    return readSeats(facts.filePath(QStringLiteral("prefecture-seats.csv")), inputs->units,
                     &inputs->seats);
}

// A row per unit of the division list, in code order, with Taiwan's places after 台湾省.
Error addUnitRows(const Inputs &inputs, DefaultData *data)
{
    const Units &units = inputs.units;
    // Filled as the loop goes, which works because units come in code order: 130100 is stored
    // before 130102 asks for it.
    QHash<QString, QString> areaOf; // division code -> area code as stored, for counties to inherit
    QStringList badPostal;
    for (const Unit &unit : units) {
        const auto province = units.constFind(provinceOf(unit.code));
        if (province == units.constEnd())
            return Error::failure(
                QStringLiteral("division %1 %2 has no province").arg(unit.code, unit.name));
        // A county may have no prefecture in the list, so each use below tests for the end and
        // falls back to the province.
        const auto prefecture = units.constFind(prefectureOf(unit.code));
        QString parent;
        // A province matches neither branch and keeps an empty parent.
        if (unit.level == Level::Prefecture)
            parent = province->name;
        else if (unit.level == Level::County)
            parent = prefecture != units.constEnd() ? prefecture->name : province->name;

        const Fact fact = inputs.facts.value(unit.code);
        // The fact is the starting value. A county always takes its settled code instead, and a
        // prefecture without a fact takes the settled code of its seat.
        QString postal = fact.postal;
        if (unit.level == Level::County)
            postal = inputs.countyPostal.values.value(unit.code);
        else if (unit.level == Level::Prefecture && postal.isEmpty()
                 && inputs.seats.contains(unit.code))
            postal = inputs.countyPostal.values.value(inputs.seats.value(unit.code));
        else if (inputs.seats.contains(unit.code))
            return Error::failure(
                QStringLiteral(
                    "prefecture-seats.csv: %1 %2 has a postal code of its own in codes.csv")
                    .arg(unit.code, unit.name));
        // Also covers codes that came from codes.csv or from a seat, which the county checks do
        // not test against the zones of this unit. The failures are gathered so that one run names
        // them all.
        if (!postal.isEmpty() && !inputs.zones.fits(unit.code, postal))
            badPostal << unit.code + QLatin1Char(' ') + unit.name + QLatin1Char(' ') + postal;

        // A fact outranks the source list, and "-" counts as a fact.
        QString area = fact.area.isEmpty() ? inputs.area.value(unit.code) : fact.area;
        if (area.isEmpty() && unit.level == Level::County && !isProvinceDirect(unit.code)) {
            // One long-distance code serves a whole prefecture (or municipality, or SAR);
            // counties under the province directly have their own.
            area = areaOf.value(prefecture != units.constEnd() ? prefecture->code : province->code);
        }
        // Cleared only after the step above: "-" is not empty, so it keeps a county from
        // inheriting a code, where a missing value would inherit one. Counties below a unit marked
        // "-" then find an empty code in areaOf.
        if (area == QLatin1String("-"))
            area.clear();
        areaOf.insert(unit.code, area);

        // The districts of Hong Kong and Macau (81, 82) come from the postcode list,
        // not from the 2024 list.
        if (unit.level == Level::County && unit.code.left(2).toInt() < 71)
            data->counties.add(postal, area);
        else if (unit.level == Level::Prefecture)
            data->prefectures.add(postal, area);
        // The values follow the order of rows.columns: name, region, postal code, area code,
        // parent, division code.
        data->rows.values.push_back(
            {unit.name, shortRegionName(province->name), postal, area, parent, unit.code});

        if (unit.code == taiwanCode) {
            // Taiwan's places have no codes in the national list, and we invent none.
            for (const TaiwanPlace &place : data->taiwan.places)
                data->rows.values.push_back(
                    {place.name, taiwanRegion, place.postal, place.area, place.parent, QString()});
        }
    }
    if (!badPostal.isEmpty())
        return Error::failure(QStringLiteral("postal codes outside their province's zones: %1")
                                  .arg(badPostal.join(QStringLiteral(", "))));
    return {};
}

} // namespace

// A unit with neither code still raises the total, so the other two counts can be read against it.
void Count::add(const QString &postalCode, const QString &areaCode)
{
    ++all;
    postal += postalCode.isEmpty() ? 0 : 1;
    area += areaCode.isEmpty() ? 0 : 1;
}

QString Count::text() const
{
    return QStringLiteral("%1, with a postal code: %2, with an area code: %3")
        .arg(all)
        .arg(postal)
        .arg(area);
}

Error buildDefaultData(const QString &sourcesDir, const QString &factsDir, const QString &taiwanDir,
                       DefaultData *data)
{
    *data = DefaultData();
    Inputs inputs;
    if (Error error = readInputs(sourcesDir, factsDir, &inputs))
        return error;
    data->postalSetAside = inputs.countyPostal.setAside;
    data->postalReplaced = inputs.countyPostal.replaced;
    // Must precede addUnitRows, which copies these places in right after the row of 台湾省.
    if (Error error
        = readTaiwan(taiwanDir, QDir(factsDir).filePath(QStringLiteral("taiwan-areacodes.csv")),
                     &data->taiwan))
        return error;

    data->rows.columns = QStringList{QStringLiteral("地区名称"), QStringLiteral("省市名"),
                                     QStringLiteral("邮政编码"), QStringLiteral("电话区号"),
                                     QStringLiteral("所属地区"), QStringLiteral("区划代码")};
    if (Error error = addUnitRows(inputs, data))
        return error;

    std::vector<Country> countries;
    if (Error error = readCountries(&countries))
        return error;
    for (const Country &country : countries) {
        // A country has its continent where a division has its province. The empty strings leave
        // postal code, parent and division code unknown.
        data->rows.values.push_back(
            {country.name, country.continent, QString(), country.areaCode, QString(), QString()});
        ++data->countriesPerContinent[country.continent];
    }
    return {};
}

Error checkDefaultData(const DefaultData &data)
{
    QSet<QString> regions;
    QSet<QString> seen;
    for (const QStringList &row : data.rows.values) {
        // Catches a province whose shortened name is not in the list, as well as a wrong continent
        // name.
        if (!allRegionNames.contains(row[regionName]))
            return Error::failure(QStringLiteral("%1 %2: 省市名 %3 is not one of the %4 names")
                                      .arg(row[divisionCode], row[placeName], row[regionName])
                                      .arg(allRegionNames.size()));
        regions.insert(row[regionName]);
        // The same district name may occur under different parents, as 朝阳区 does in 北京市 and 长春市, so
        // the parent and region are part of the key. The tabs keep neighbouring parts from running
        // together.
        const QString key = row[parentName] + QLatin1Char('\t') + row[regionName]
            + QLatin1Char('\t') + row[placeName];
        if (seen.contains(key))
            return Error::failure(
                QStringLiteral("%1 %2: the same name twice under %3 %4")
                    .arg(row[divisionCode], row[placeName], row[regionName], row[parentName]));
        seen.insert(key);
    }
    // The reverse of the test above: a region that lost all its rows is reported instead of
    // passing unnoticed.
    for (const QString &name : allRegionNames) {
        if (!regions.contains(name))
            return Error::failure(QStringLiteral("no row for %1").arg(name));
    }
    return {};
}

QStringList summary(const DefaultData &data, int edition)
{
    QMap<QString, int> perRegion;
    for (const QStringList &row : data.rows.values)
        ++perRegion[row[regionName]];
    QStringList regionCounts;
    // Going by the list of names rather than the map keeps the list's order and shows a region
    // without rows as 0.
    for (const QString &name : allRegionNames)
        regionCounts << QStringLiteral("%1 %2").arg(name).arg(perRegion.value(name));
    // Districts are told from cities and counties by having a postal code, so the summary can give
    // both numbers from one list.
    int taiwanDistricts = 0;
    for (const TaiwanPlace &place : data.taiwan.places)
        taiwanDistricts += place.postal.isEmpty() ? 0 : 1;
    int setAside = 0;
    for (const int count : data.postalSetAside)
        setAside += count;
    QStringList setAsideCounts;
    for (auto it = data.postalSetAside.cbegin(); it != data.postalSetAside.cend(); ++it)
        setAsideCounts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());

    // The Taiwan total adds one for the province, whose row comes from the division list and not
    // from taiwan.places. With 3 places of which 2 have a postal code, it reads 4 rows, 1 city or
    // county and 2 districts.
    return {
        QStringLiteral("Taiwan entries that are no district (left out): %1")
            .arg(listOrNone(data.taiwan.leftOut)),
        QStringLiteral("rows per 省市名: %1").arg(regionCounts.join(QStringLiteral(", "))),
        QStringLiteral("countries and territories per continent: %1")
            .arg(counted(data.countriesPerContinent)),
        QStringLiteral("prefecture-level units: %1").arg(data.prefectures.text()),
        QStringLiteral("county-level units of the 2024 list: %1").arg(data.counties.text()),
        QStringLiteral("Taiwan rows: %1 (the province, %2 cities and counties, %3 districts with "
                       "a postal code)")
            .arg(data.taiwan.places.size() + 1)
            .arg(data.taiwan.places.size() - taiwanDistricts)
            .arg(taiwanDistricts),
        QStringLiteral(
            "source postal codes set aside: %1 (%2), of them replaced by a better value: %3")
            .arg(setAside)
            .arg(listOrNone(setAsideCounts))
            .arg(data.postalReplaced),
        QStringLiteral("rows in all: %1, edition %2").arg(data.rows.values.size()).arg(edition),
    };
}

} // namespace DefaultDb

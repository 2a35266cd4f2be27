// importsources: turns the upstream datasets into the project's own source files.
//
// The data build never reads the upstream folder; it reads the three files written
// here, which are committed. Only the columns the build uses are kept, in division
// code order, so that a refresh shows up as a readable diff.

#include "console.h"
#include "csv.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace {

const QString divisionsPath = QStringLiteral("divisions-2024/2024.txt");
const QString postcodesPath = QStringLiteral("county-postcodes/china_zipcode_adcode.json");
const QString areaCodesPath = QStringLiteral("area-codes/district.csv");

struct Place
{
    QString name;
    QString value;
};

using Places = QMap<QString, Place>; // by division code, so files come out in code order

// Everything wrong is collected, so that one run names every line to fix: a reader
// goes on past a bad line, and its Error names every one, a line each.
class Problems
{
public:
    void add(const QString &message) { m_messages << message; }
    void add(const Error &error)
    {
        if (error)
            m_messages << error.message();
    }
    Error error() const
    {
        return m_messages.isEmpty() ? Error() : Error::failure(m_messages.join(QLatin1Char('\n')));
    }

private:
    QStringList m_messages;
};

void note(const QString &message)
{
    std::printf("%s\n", message.toUtf8().constData());
}

bool isDivisionCode(const QString &code)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(code).hasMatch();
}

bool isCountyLevel(const QString &code)
{
    return !code.endsWith(QLatin1String("00"));
}

bool isSarDistrict(const QString &code)
{
    return (code.startsWith(QLatin1String("81")) || code.startsWith(QLatin1String("82")))
        && isCountyLevel(code);
}

// Codes ending 71-79 are development and other functional zones that the statistics
// office numbers alongside counties; xx9000 groups the counties a province governs
// directly. Neither is a place.
bool isGrouping(const QString &code)
{
    const int last = code.right(2).toInt();
    return (isCountyLevel(code) && last >= 71 && last <= 79)
        || code.endsWith(QLatin1String("9000"));
}

// One "code name" per line, as the Ministry of Civil Affairs publishes the list.
Error readDivisions(const QString &path, Places *divisions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    Problems problems;
    QStringList groupings;
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty())
            continue;
        const QString code = text.section(QLatin1Char(' '), 0, 0);
        const QString name = text.section(QLatin1Char(' '), 1).trimmed();
        if (!isDivisionCode(code) || name.isEmpty()) {
            problems.add(
                QStringLiteral("%1:%2: not a six-digit code and a name").arg(path).arg(line));
            continue;
        }
        if (divisions->contains(code)) {
            problems.add(
                QStringLiteral("%1:%2: code %3 listed twice").arg(path).arg(line).arg(code));
            continue;
        }
        if (isGrouping(code))
            groupings << code + QLatin1Char(' ') + name;
        else
            divisions->insert(code, {name, QString()});
    }
    note(QStringLiteral("%1: %2 divisions; groupings left out: %3")
             .arg(path)
             .arg(divisions->size())
             .arg(groupings.isEmpty() ? QStringLiteral("none")
                                      : groupings.join(QStringLiteral(", "))));
    return problems.error();
}

// The postcode list numbers the units that a province governs directly with nine
// digits (419001000 for 济源市); the division code is the first six.
Error readPostcodes(const QString &path, QHash<QString, Place> *postcodes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray())
        return Error::failure(
            QStringLiteral("%1: not a JSON array: %2").arg(path, parseError.errorString()));
    Problems problems;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject object = value.toObject();
        QString code = object.value(QLatin1String("code")).toString();
        if (code.size() == 9 && code.endsWith(QLatin1String("000")))
            code.chop(3);
        const QString name = object.value(QLatin1String("name")).toString().trimmed();
        if (!isDivisionCode(code) || name.isEmpty()) {
            // Records outside the division system, such as one for "abroad", carry no place.
            note(QStringLiteral("%1: record %2 %3 is not a division (left out)")
                     .arg(path, object.value(QLatin1String("code")).toString(), name));
            continue;
        }
        if (postcodes->contains(code)) {
            problems.add(QStringLiteral("%1: code %2 listed twice").arg(path, code));
            continue;
        }
        postcodes->insert(code,
                          {name, object.value(QLatin1String("zipCode")).toString().trimmed()});
    }
    return problems.error();
}

// The lines of predecessors.csv by the unit each names, every line checked
// against the division list and the postcode list; a line that fails goes
// into the problems.
Error readPredecessors(const Places &divisions, const QHash<QString, Place> &postcodes,
                       const QString &predecessorsPath, Problems *problems,
                       QHash<QString, CodeDb::CsvRecord> *predecessors)
{
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(predecessorsPath,
                                          {QStringLiteral("区划代码"), QStringLiteral("地区名称"),
                                           QStringLiteral("前身代码"), QStringLiteral("前身名称"),
                                           QStringLiteral("依据")},
                                          &csv))
        return error;
    for (const CodeDb::CsvRecord &record : csv.records) {
        const auto complain = [&](const QString &message) {
            problems->add(CodeDb::recordError(predecessorsPath, record, message));
        };
        const QString &code = record.fields[0];
        const auto unit = divisions.constFind(code);
        if (unit == divisions.constEnd() || unit->name != record.fields[1])
            complain(
                QStringLiteral("%1 %2 is not on the division list").arg(code, record.fields[1]));
        else if (postcodes.value(code).name == unit->name)
            complain(
                QStringLiteral("%1 %2 has a postcode record of its own").arg(code, unit->name));
        else if (predecessors->contains(code))
            complain(QStringLiteral("%1 has a line already").arg(code));
        else if (record.fields[4].trimmed().isEmpty())
            complain(QStringLiteral("says nothing of what it rests on"));
        else if (!record.fields[2].isEmpty()
                 && postcodes.value(record.fields[2]).name != record.fields[3])
            complain(QStringLiteral("the postcode list has no %1 %2")
                         .arg(record.fields[2], record.fields[3]));
        else
            predecessors->insert(code, record);
    }
    return {};
}

// A unit takes the record that has its code and its name. A unit renamed or
// re-numbered since the postcode list was made takes its predecessor's record, but
// only through a line of predecessors.csv that names it: a guessed match would be
// worse than a missing postal code. The same file names new units that have none.
Error matchPostcodes(const Places &divisions, const QHash<QString, Place> &postcodes,
                     const QString &predecessorsPath, Places *matched)
{
    Problems problems;
    QHash<QString, CodeDb::CsvRecord> predecessors;
    if (Error error
        = readPredecessors(divisions, postcodes, predecessorsPath, &problems, &predecessors))
        return error;

    QSet<QString> used;
    for (auto unit = divisions.cbegin(); unit != divisions.cend(); ++unit) {
        if (!isCountyLevel(unit.key()))
            continue;
        QString from = unit.key();
        if (postcodes.value(from).name != unit->name) {
            if (!predecessors.contains(unit.key())) {
                problems.add(
                    QStringLiteral("%1 %2: no postcode record with this code and name, and no "
                                   "line in %3")
                        .arg(unit.key(), unit->name, predecessorsPath));
                continue;
            }
            from = predecessors.value(unit.key()).fields[2];
        }
        if (from.isEmpty())
            continue;
        used.insert(from);
        const QString value = postcodes.value(from).value;
        if (!value.isEmpty())
            matched->insert(unit.key(), {unit->name, value});
    }

    QStringList unused;
    for (auto record = postcodes.cbegin(); record != postcodes.cend(); ++record) {
        if (isCountyLevel(record.key()) && !used.contains(record.key()))
            unused << record.key() + QLatin1Char(' ') + record->name;
    }
    unused.sort();
    note(QStringLiteral("%1 county-level units with a postcode record; records of no current unit "
                        "(left out): %2")
             .arg(matched->size())
             .arg(unused.isEmpty() ? QStringLiteral("none") : unused.join(QStringLiteral(", "))));
    return problems.error();
}

// Tab-separated, no header: id, name, parent id, initial, initials, pinyin, the
// name's middle part (ethnic groups), its suffix, division code, area code, order.
// A row counts only where its code and its full name both fit a current unit: the
// file keeps some units under codes they no longer have. Its values for Taiwan were
// not taken from any official plan, so they are never used.
Error readAreaCodes(const QString &path, const Places &divisions, Places *areaCodes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    static const QRegularExpression longDistance(QStringLiteral("^0[1-9][0-9]{1,2}$"));
    Problems problems;
    QStringList unmatched;
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        QString text = QString::fromUtf8(file.readLine());
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (text.isEmpty())
            continue;
        const QStringList fields = text.split(QLatin1Char('\t'));
        if (fields.size() != 11) {
            problems.add(
                QStringLiteral("%1:%2: %3 fields, not 11").arg(path).arg(line).arg(fields.size()));
            continue;
        }
        const QString name = fields[1] + fields[6] + fields[7];
        const QString &code = fields[8];
        const QString &areaCode = fields[9];
        if (areaCode.isEmpty() || code.startsWith(QLatin1String("71")))
            continue;
        const auto unit = divisions.constFind(code);
        if (unit == divisions.constEnd() || unit->name != name) {
            unmatched << QStringLiteral("%1 %2").arg(code.isEmpty() ? QStringLiteral("-") : code,
                                                     name);
            continue;
        }
        if (!longDistance.match(areaCode).hasMatch())
            continue;
        if (areaCodes->contains(code))
            problems.add(
                QStringLiteral("%1:%2: %3 %4 listed twice").arg(path).arg(line).arg(code, name));
        areaCodes->insert(code, {name, areaCode});
    }
    unmatched.sort();
    note(QStringLiteral("%1: %2 units with an area code; rows fitting no current unit by code and "
                        "name (left out): %3")
             .arg(path)
             .arg(areaCodes->size())
             .arg(unmatched.join(QStringLiteral(", "))));
    return problems.error();
}

Error writePlaces(const QString &path, const QStringList &header, const Places &places)
{
    QList<QStringList> records;
    for (auto place = places.cbegin(); place != places.cend(); ++place) {
        records << QStringList{place.key(), place->name};
        if (header.size() > 2)
            records.last() << place->value;
    }
    return CodeDb::writeCsvFile(path, header, records);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: importsources --facts DIR UPSTREAM OUTDIR\n"
                 "UPSTREAM holds divisions-2024/, county-postcodes/ and area-codes/;\n"
                 "DIR of --facts holds predecessors.csv. Writes divisions.csv, postcodes.csv\n"
                 "and areacodes.csv into OUTDIR, replacing them.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString factsDir;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (arg == QLatin1String("--facts") && i + 1 < argc)
            factsDir = QFile::decodeName(argv[++i]);
        else if (!arg.startsWith(QLatin1Char('-')))
            paths << arg;
        else
            return usage();
    }
    if (factsDir.isEmpty() || paths.size() != 2)
        return usage();
    const QDir upstream(paths[0]);
    const QDir out(paths[1]);

    Problems problems;
    Places divisions;
    problems.add(readDivisions(upstream.filePath(divisionsPath), &divisions));
    QHash<QString, Place> postcodes;
    problems.add(readPostcodes(upstream.filePath(postcodesPath), &postcodes));
    // The national list stops at Hong Kong and Macau themselves; the postcode list
    // numbers their districts, and that is where our rows for them come from.
    for (auto record = postcodes.cbegin(); record != postcodes.cend(); ++record) {
        if (isSarDistrict(record.key()))
            divisions.insert(record.key(), {record->name, QString()});
    }
    Places matched;
    problems.add(matchPostcodes(divisions, postcodes,
                                QDir(factsDir).filePath(QStringLiteral("predecessors.csv")),
                                &matched));
    Places areaCodes;
    problems.add(readAreaCodes(upstream.filePath(areaCodesPath), divisions, &areaCodes));

    Error error = problems.error();
    if (!error) {
        const QString code = QStringLiteral("区划代码");
        const QString name = QStringLiteral("地区名称");
        const QList<std::pair<QString, std::pair<QStringList, const Places *>>> files = {
            {QStringLiteral("divisions.csv"), {{code, name}, &divisions}},
            {QStringLiteral("postcodes.csv"), {{code, name, QStringLiteral("邮政编码")}, &matched}},
            {QStringLiteral("areacodes.csv"),
             {{code, name, QStringLiteral("电话区号")}, &areaCodes}},
        };
        for (const auto &[file, contents] : files) {
            error = writePlaces(out.filePath(file), contents.first, *contents.second);
            if (error)
                break;
        }
    }
    if (error) {
        for (const QString &message : error.message().split(QLatin1Char('\n')))
            Console::writeUtf8(stderr, "importsources: " + message.toUtf8() + '\n');
        return 1;
    }
    return 0;
}

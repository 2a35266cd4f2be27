#pragma once

#include "csv.h"
#include "divisions.h"
#include "error.h"

#include <QHash>
#include <QString>
#include <QStringList>

// What we add to the sources (facts/): the values of facts/codes.csv, the postal
// zones and the prefectures' seats. Every line names its unit by code and name and
// says what it rests on, so that each value can be checked against its evidence.
namespace DefaultDb {

// The last column of a line of facts/, 依据, must say what the line rests on.
Error checkBasis(const QString &path, const CodeDb::CsvRecord &record);

// A line that gives one value per division: the unit as the divisions list
// names it, its basis, and no earlier line for the same division.
Error checkDivisionLine(const QString &path, const CodeDb::CsvRecord &record, const Units &units,
                        bool divisionSeen);

// Items for a message or a count, sorted, or "none".
QString listOrNone(QStringList items);

struct Fact
{
    QString postal;
    QString area; // "-" means: known not to follow the prefecture, code not vouched for
};

// facts/codes.csv, by division code.
Error readCodeFacts(const QString &path, const Units &units, QHash<QString, Fact> *facts);

// The first two digits of a postal code name its postal zone. A province's codes lie
// in its own zones, except where a prefecture or county is served from a neighbour's:
// lines for those add to the province's zones.
class PostalZones
{
public:
    // facts/postal-zones.csv.
    Error read(const QString &path, const Units &units);
    bool fits(const QString &code, const QString &postal) const;

private:
    QHash<QString, QStringList> m_zones;
};

// facts/prefecture-seats.csv: for a prefecture-level unit whose own general postal
// code we do not know, the county-level unit at its seat, whose code it takes.
Error readSeats(const QString &path, const Units &units, QHash<QString, QString> *seats);

} // namespace DefaultDb

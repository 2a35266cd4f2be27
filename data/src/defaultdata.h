#pragma once

#include "codedb.h"
#include "error.h"
#include "taiwan.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The rows of the default database, put together from all its sources in their
// order, with what the build prints of them.
namespace DefaultDb {

// Units of one level, and how many of them have a postal code and an area code.
struct Count
{
    int all = 0;
    int postal = 0;
    int area = 0;

    void add(const QString &postalCode, const QString &areaCode);
    QString text() const;
};

struct DefaultData
{
    CodeDb::Rows rows;

    Count prefectures;
    Count counties; // of the 2024 list, so without the districts of Hong Kong and Macau
    QMap<QString, int> countriesPerContinent;
    Taiwan taiwan;
    QMap<QString, int> postalSetAside; // source postal codes not kept, by check
    int postalReplaced = 0;
};

// Reads every source (sources/, facts/, the Taiwan package, ICU, libphonenumber) and
// puts the rows together: the units of the division list in code order, Taiwan's
// places right after 台湾省, then the countries. Fails on the first fault of a source.
Error buildDefaultData(const QString &sourcesDir, const QString &factsDir, const QString &taiwanDir,
                       DefaultData *data);

// The rows as the program needs them: every 省市名 one of the tree's names, each of
// them with rows, and no place name twice under one parent.
Error checkDefaultData(const DefaultData &data);

// The lines the build prints, so that a change of the sources shows in its counts.
QStringList summary(const DefaultData &data, int edition);

} // namespace DefaultDb

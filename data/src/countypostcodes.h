#pragma once

#include "divisions.h"
#include "error.h"
#include "facts.h"

#include <QHash>
#include <QMap>
#include <QString>

// Postal codes of county-level units: the source value, unless it fails a check, in
// which case a line of facts/postcode-decisions.csv must say what to keep instead.
// The checks find the known faults of the source: values that are no postal code at
// all, codes outside the province's zones, a copy of the division code, a delivery
// office's code where the county's general code belongs, and one code given to
// places in two different prefectures.
namespace DefaultDb {

struct CountyPostcodes
{
    // By division code: the value kept, empty where none is.
    QHash<QString, QString> values;
    // Source values not kept, by the check they failed.
    QMap<QString, int> setAside;
    // Of those, how many a better value replaced.
    int replaced = 0;
};

// Fails on a source value that fails a check and has no decision, and on a decision
// that no longer fits its value, so that no value goes in unreviewed and a refresh
// cannot pass an old decision off on a new value.
Error settleCountyPostcodes(const Units &units, const QHash<QString, QString> &source,
                            const QHash<QString, Fact> &facts, const PostalZones &zones,
                            const QString &decisionsPath, CountyPostcodes *postcodes);

} // namespace DefaultDb

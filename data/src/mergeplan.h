#pragma once

#include "mergerows.h"
#include "mergeterms.h"

#include <QList>

#include <utility>

// The three-way merge itself, on rows read from the three files: what is to change
// in the user's table, and what the report tells. It touches no file.
namespace CodeDb::Merging {

// The changes to the user's table, by row id; inserts go at the end.
struct Plan
{
    QList<qint64> deletes;
    QList<std::pair<qint64, CodeRow>> updates;
    QList<CodeRow> inserts;
};

// The rows of the base (the default the user's file came from), of the new default
// and of the user's file. Adds to the report's lists what the plan does and the
// rows it keeps because the user changed them.
Plan planMerge(const QList<Row> &base, const QList<Row> &fresh, const QList<Row> &user,
               MergeReport *report);

} // namespace CodeDb::Merging

#pragma once

// What the parts of the merge and its callers share: the files beside the
// user's file, the rows of the code table and the report of a merge.

#include <QList>
#include <QString>
#include <QVariant>

namespace CodeDb {

// The files beside the user's file: the base it came from, the (first) backup
// made before a merge from `edition`, and the report of the last merge.
QString basePath(const QString &userPath);
QString backupPath(const QString &userPath, int edition);
QString reportPath(const QString &userPath);

// A row of the code table: its six values in table order, QVariant() for NULL.
using CodeRow = QVariantList;

struct RowChange
{
    CodeRow before;
    CodeRow after;
};

// A row where the new data and the user disagree; the user's side stays.
// `yours` is empty when the user deleted the row, `theirs` when the new data
// no longer has it, `base` when both added a row of the same place.
struct KeptRow
{
    CodeRow base;
    CodeRow yours;
    CodeRow theirs;
};

struct MergeReport
{
    int oldEdition = 0;
    int newEdition = 0;
    // False when the default is no newer than the base: nothing was done.
    bool merged = false;
    // The copy of the user's file as it was before the merge.
    QString backup;
    QList<CodeRow> added;
    QList<RowChange> updated;
    QList<CodeRow> removed;
    QList<KeptRow> kept;
};

// The report as written beside the user's file, and its one-line summary.
QString reportText(const MergeReport &report, const QString &userPath);
QString summaryLine(const MergeReport &report, const QString &userPath);

} // namespace CodeDb

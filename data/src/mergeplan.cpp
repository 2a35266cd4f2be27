#include "mergeplan.h"

#include <QHash>

namespace CodeDb::Merging {

namespace {

// For each row of `from`, the index of the row of `to` it is matched with, or -1.
// Rows match only by key; where a key has several rows, rows that are alike (as
// `alike` says) match first and the rest in table order, so that no row is
// matched twice.
template<typename Alike>
QList<int> matchRows(const QList<const Row *> &from, const QList<const Row *> &to, Alike alike)
{
    QHash<QString, QList<int>> byKey;
    for (int j = 0; j < to.size(); ++j)
        byKey[keyOf(to[j]->values)] << j;
    QList<int> match(from.size(), -1);
    QList<bool> taken(to.size(), false);
    for (bool alikeOnly : {true, false}) {
        for (int i = 0; i < from.size(); ++i) {
            if (match[i] >= 0)
                continue;
            for (int j : byKey.value(keyOf(from[i]->values))) {
                if (!taken[j] && (!alikeOnly || alike(i, j))) {
                    match[i] = j;
                    taken[j] = true;
                    break;
                }
            }
        }
    }
    return match;
}

QList<const Row *> pointers(const QList<Row> &rows)
{
    QList<const Row *> list;
    for (const Row &row : rows)
        list << &row;
    return list;
}

// What becomes of one row of the base, given the user's row and the new
// data's row matched with it (either may be missing).
void planBaseRow(const CodeRow &was, const Row *yours, const Row *theirs, Plan *plan,
                 MergeReport *report)
{
    if (!yours) {
        // Deleted by the user: it stays deleted, but a change of the data is worth telling.
        if (theirs && !sameRow(theirs->values, was))
            report->kept << KeptRow{was, {}, theirs->values};
        return;
    }
    const bool yoursChanged = !sameRow(yours->values, was);
    if (!theirs) {
        if (yoursChanged || yours->ownColumns) {
            report->kept << KeptRow{was, yours->values, {}};
        } else {
            plan->deletes << yours->rowid;
            report->removed << yours->values;
        }
        return;
    }
    // Also what a merge stopped after its commit left behind.
    if (sameRow(yours->values, theirs->values))
        return;
    if (!yoursChanged) {
        plan->updates << std::make_pair(yours->rowid, theirs->values);
        report->updated << RowChange{yours->values, theirs->values};
    } else if (!sameRow(theirs->values, was)) {
        report->kept << KeptRow{was, yours->values, theirs->values};
    }
}

// Rows new in the data, against the rows the user added: a place both added
// is added once, and the user's values win.
void planAddedRows(const QList<const Row *> &freshAdded, const QList<const Row *> &userAdded,
                   Plan *plan, MergeReport *report)
{
    const QList<int> userOfAdded = matchRows(freshAdded, userAdded, [&](int k, int j) {
        return sameRow(freshAdded[k]->values, userAdded[j]->values);
    });
    for (int k = 0; k < freshAdded.size(); ++k) {
        const CodeRow &theirs = freshAdded[k]->values;
        if (userOfAdded[k] < 0) {
            plan->inserts << theirs;
            report->added << theirs;
        } else if (!sameRow(userAdded[userOfAdded[k]]->values, theirs)) {
            report->kept << KeptRow{{}, userAdded[userOfAdded[k]]->values, theirs};
        }
    }
}

} // namespace

Plan planMerge(const QList<Row> &base, const QList<Row> &fresh, const QList<Row> &user,
               MergeReport *report)
{
    Plan plan;
    const QList<const Row *> baseRows = pointers(base);
    const QList<const Row *> freshRows = pointers(fresh);
    const QList<const Row *> userRows = pointers(user);
    const QList<int> freshOf = matchRows(baseRows, freshRows, [&](int i, int j) {
        return sameRow(base[i].values, fresh[j].values);
    });
    // A user's row that holds the new values is the one of that base row too: so
    // it is after a merge, which must find the same rows when it is run again.
    const QList<int> userOf = matchRows(baseRows, userRows, [&](int i, int j) {
        return sameRow(base[i].values, user[j].values)
            || (freshOf[i] >= 0 && sameRow(fresh[freshOf[i]].values, user[j].values));
    });
    QList<bool> userFromBase(user.size(), false);
    QList<bool> freshFromBase(fresh.size(), false);

    for (int i = 0; i < base.size(); ++i) {
        const Row *yours = userOf[i] >= 0 ? &user[userOf[i]] : nullptr;
        const Row *theirs = freshOf[i] >= 0 ? &fresh[freshOf[i]] : nullptr;
        if (yours)
            userFromBase[userOf[i]] = true;
        if (theirs)
            freshFromBase[freshOf[i]] = true;
        planBaseRow(base[i].values, yours, theirs, &plan, report);
    }

    QList<const Row *> freshAdded, userAdded;
    for (int j = 0; j < fresh.size(); ++j) {
        if (!freshFromBase[j])
            freshAdded << &fresh[j];
    }
    for (int j = 0; j < user.size(); ++j) {
        if (!userFromBase[j])
            userAdded << &user[j];
    }
    planAddedRows(freshAdded, userAdded, &plan, report);
    return plan;
}

} // namespace CodeDb::Merging

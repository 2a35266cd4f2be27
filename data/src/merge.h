#pragma once

#include "error.h"
#include "mergeterms.h"

#include <QString>

// Brings a newer edition of the default database into a user's copy of an
// older one, keeping what the user changed: a three-way merge of the base (the
// default the copy came from), the new default and the user's file.
namespace CodeDb {

struct MergeSettings
{
    // How long a program writing the user's file is waited for.
    int busyTimeoutMs = 5000;
    // How long another merge of the same file is waited for.
    int lockTimeoutMs = 30000;
};

// When the default at defaultPath is of a newer edition (PRAGMA user_version)
// than the base beside userPath, merges it into the user's file:
//   - a row the user did not change takes the new values, or goes if the new
//     data no longer has it; a row the new data adds is added;
//   - a row the user changed or deleted stays as the user left it, and so does
//     a row the user added; where the new data changed it too, it is kept and
//     listed in the report;
//   - rows are matched by 区划代码 where they have one, else by 省市名, 所属地区
//     and 地区名称; a row whose key the user edited counts as deleted and added.
// The user's file is first copied to its backup, then changed in one
// transaction; the report is written beside it and the new default becomes the
// base. An existing backup is never replaced: another one gets a name of its own.
// Anything that goes wrong before the commit leaves the user's file as it was,
// and no backup of it; a merge stopped after the commit is finished by the next
// one, which changes no row twice and reports what the merge did, read from its
// backup. A user's file without a base is never merged.
Error mergeNewEdition(const QString &defaultPath, const QString &userPath, MergeReport *report,
                      const MergeSettings &settings = {});

} // namespace CodeDb

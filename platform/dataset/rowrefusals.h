#pragma once

// The refusals that every row writer gives for a row someone else changed.

#include "error.h"

// A save or a deletion checks the row as it was read; another program or
// desk may have changed or deleted it since. `deleting` says which of the
// two was refused.
namespace RowRefusal {

Error deleted(bool deleting);
Error changed(bool deleting);
// For rows found again by their values, which cannot tell the two apart.
Error changedOrDeleted(bool deleting);
// What a refused write says of itself: "没有保存" or "没有删除".
QString notDone(bool deleting);

} // namespace RowRefusal

#pragma once

// Rows added to a row store within the memory ceiling of a result.

#include "error.h"
#include "rowstore.h"

#include <QString>

#include <cstdint>
#include <vector>

class MemoryCeiling;

namespace BoundedRows {

// Appends a row of these cells under the key, when the ceiling has room for
// it and the views can still count it; false when not, or when memory ran
// out on the way, and the store is then to be dropped.
bool append(RowStore &rows, const std::vector<Cell> &cells, std::int64_t key,
            MemoryCeiling &ceiling);
// Why a result stopped at the ceiling: it is dropped whole.
Error resultTooLarge(const MemoryCeiling &ceiling);

// Builds the record of a row as saved (see RowStore::beginRecord()), held
// beside the row it replaces until the save commits, when the ceiling has
// room for it. `store` names what the refused save left unchanged: the file,
// the table.
Error addSavedRecord(RowStore &rows, const std::vector<Cell> &cells, MemoryCeiling &ceiling,
                     const QString &store);

} // namespace BoundedRows

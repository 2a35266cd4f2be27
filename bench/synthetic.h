#pragma once

#include <QString>

#include <array>
#include <string>

// One row of the code table in column order, as UTF-8.
using CodeRow = std::array<std::string, 6>;

// Writes a new code database of the given number of rows: short place names,
// provinces from the fixed list, six-digit postal codes and four-digit area
// codes. The same count always gives the same rows. Returns the row from the
// middle of the table, whose values the lookups ask for.
CodeRow makeSyntheticDatabase(const QString &path, int rows);

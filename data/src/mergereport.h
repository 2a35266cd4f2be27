#pragma once

#include "error.h"
#include "mergeterms.h"

#include <QString>

namespace CodeDb::Merging {

// The report (reportText) beside the user's file, a new file that replaces the
// old one only once it is whole.
Error writeReport(const MergeReport &report, const QString &userPath);

} // namespace CodeDb::Merging

#pragma once

#include "error.h"

#include <QList>
#include <QString>
#include <QStringList>

// The upstream list of renamed places: lines "date<TAB>body<TAB>old province (full,
// short), prefecture (full, short)[, county (full, short)]=>new province,
// prefecture[, county]". Both the old names' table of the recogniser and the
// mobile blocks' old city names are read from it.
namespace DefaultDb {

struct RenamedLine
{
    QStringList before; // date, body, then each old name full and short
    QStringList after;  // the new names, province first
    bool isPrefecture() const { return before.size() == 6 && after.size() == 2; }
    bool isCounty() const { return before.size() == 8 && after.size() == 3; }
};

// Lines without "=>" (none in the list today) are passed over.
Error readRenamedList(const QString &path, QList<RenamedLine> *lines);

} // namespace DefaultDb

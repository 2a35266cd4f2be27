#pragma once

#include "error.h"

#include <QList>
#include <QString>
#include <QStringList>

// How a NULL reads in query results, so that NULL and '' stay apart in comparisons.
inline const QString nullText = QStringLiteral("<NULL>");

// Runs one statement on the database at dbPath, opened read-only, and gives
// its rows as text.
Error query(const QString &dbPath, const QString &sql, QList<QStringList> *rows);

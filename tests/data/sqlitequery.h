#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How a NULL reads in query results, so that NULL and '' stay apart in comparisons.
inline const QString kNull = QStringLiteral("<NULL>");

// Runs one statement on the database at dbPath, opened read-only, and returns its
// rows as text. A database or SQL error fails the calling test through *error.
QList<QStringList> query(const QString &dbPath, const QString &sql, QString *error);

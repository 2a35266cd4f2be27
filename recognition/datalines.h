#pragma once

#include <QStringList>

// The lines of one of the recogniser's built-in tables (data/recognition/,
// built into the program), without blank lines and "#" comments; none when
// the table is missing.
QStringList dataLines(const QString &table);

#pragma once

#include "csv.h"
#include "error.h"

#include <QHash>
#include <QMap>
#include <QString>

// The units of the national division list, which every other source and every
// line of facts/ names by code and name, and what a division code says of its unit.
namespace DefaultDb {

enum class Level { Province, Prefecture, County };

struct Unit
{
    QString code;
    QString name;
    Level level = Level::County;
};

using Units = QMap<QString, Unit>; // by division code, so iteration is in code order

Level levelOf(const QString &code);
// Units such as 仙桃市 (xx90xx) belong to no prefecture.
bool isProvinceDirect(const QString &code);
QString provinceOf(const QString &code);
QString prefectureOf(const QString &code);

// sources/divisions.csv.
Error readDivisions(const QString &path, Units *units);

// A source file of importsources that gives a unit a value: code, name, value.
Error readValues(const QString &path, const QString &column, const Units &units,
                 QHash<QString, QString> *values);

// The unit that a line names by code and name must exist under that name, so that a
// mistyped code cannot slip in.
Error checkUnitName(const QString &path, const CodeDb::CsvRecord &record, const Units &units,
                    int codeColumn = 0);

} // namespace DefaultDb

/*
 * Turns the compiled-in list of renamed places into records, in the order of its lines.
 */
#include "renamedplaces.h"

#include "datalines.h"

#include <QStringList>

namespace RenamedPlaces {

// Lines "旧名<TAB>旧上级<TAB>今名<TAB>今上级".
QList<RenamedPlace> all()
{
    QList<RenamedPlace> places;
    for (const QString &line : dataLines(QStringLiteral("renamed-places.txt"))) {
        const QList<QStringView> fields = QStringView(line).split(u'\t');
        // Empty fields count too, so a line with a blank parent still has four and is kept.
        if (fields.size() != 4)
            continue;
        places << RenamedPlace{fields[0].toString(), fields[1].toString(), fields[2].toString(),
                               fields[3].toString()};
    }
    return places;
}

} // namespace RenamedPlaces

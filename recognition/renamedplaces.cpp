#include "renamedplaces.h"

#include <QFile>
#include <QStringList>

namespace RenamedPlaces {

// Lines "旧名<TAB>旧上级<TAB>今名<TAB>今上级"; # comments.
QList<RenamedPlace> all()
{
    QList<RenamedPlace> places;
    QFile file(QStringLiteral(":/recognition/renamed-places.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return places;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = line.split(u'\t');
        if (line.startsWith(u'#') || fields.size() != 4)
            continue;
        places << RenamedPlace{fields[0].toString(), fields[1].toString(), fields[2].toString(),
                               fields[3].toString()};
    }
    return places;
}

} // namespace RenamedPlaces

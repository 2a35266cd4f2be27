/*
 * Splits each line of the list at "=>" and then at tabs, appending to the caller's list without
 * checking field counts, which isPrefecture and isCounty test.
 */
#include "renamedlist.h"

#include <QFile>

namespace DefaultDb {

Error readRenamedList(const QString &path, QList<RenamedLine> *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList sides = line.split(QStringLiteral("=>"));
        // A second "=>" gives three sides, so that line is dropped silently too.
        if (sides.size() != 2)
            continue;
        lines->append({sides[0].split(QLatin1Char('\t')), sides[1].split(QLatin1Char('\t'))});
    }
    return {};
}

} // namespace DefaultDb

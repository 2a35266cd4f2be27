/*
 * Loads a table from the Qt resources as UTF-8; only a # in a line's first column marks a comment.
 */
#include "datalines.h"

#include <QFile>

QStringList dataLines(const QString &table)
{
    QFile file(QStringLiteral(":/recognition/") + table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(u'#'); });
    return lines;
}

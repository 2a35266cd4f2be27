#pragma once

#include "placeindex.h"
#include "textreader.h"

#include <QHash>
#include <QList>
#include <QString>

// Reads six-digit codes: a postal code the table holds, else a division code,
// else the rows whose postal codes share the longest prefix of at least four
// digits (the same delivery area).
class CodeReader : public TextReader
{
public:
    explicit CodeReader(const PlaceIndex &index);

    Recognition read(const QString &text) const override;

private:
    Recognition code(const QString &digits) const;

    const PlaceIndex &m_index;
    QHash<QString, QList<int>> m_byPostalCode;
    QHash<QString, QList<int>> m_byDivisionCode;
    // The rows by the first five and the first four digits of their postal codes.
    QHash<QString, QList<int>> m_byPrefix;
};

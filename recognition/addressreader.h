#pragma once

#include "placeindex.h"
#include "textreader.h"

#include <QHash>
#include <QList>
#include <QString>

// Reads the places an address names. Every place name in the text, in full or
// short form (PlaceNames), stands for the places that carry it. A place scores
// one for each name in the text that is itself or a place above it; the highest
// score wins, then a name written in full over a short one, then, between short
// forms alone, the higher place (吉林 is the province). A place above a winner
// gives way to it, so the deepest consistent one remains; places that tie all
// stay (朝阳区 alone is Beijing's and Changchun's). A name followed by a street
// word (上海路, 中山北路) counts only when the text names no other place, and the
// short form of a district or county (西湖) only beside a place above it.
class AddressReader : public TextReader
{
public:
    explicit AddressReader(const PlaceIndex &index);

    Recognition read(const QString &text) const override;

private:
    struct NameUse
    {
        int row;
        bool fullName;
    };
    struct Found; // a name found in the text

    QList<Found> namesIn(const QString &text) const;

    const PlaceIndex &m_index;
    QHash<QString, QList<NameUse>> m_names;
    int m_longestName = 0;
};

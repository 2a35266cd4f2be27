#pragma once

#include "addressnames.h"
#include "placeindex.h"
#include "textreader.h"

#include <QList>
#include <QString>

// Reads the places an address names, from the names AddressNames reads in it. A
// place scores one for each name that is itself or a place above it; the highest
// score wins, then a name written in full over a short one, then, between short
// forms alone, the higher place (吉林 is the province). A place above a winner
// gives way to it, so the deepest consistent one remains; places that tie all
// stay (朝阳区 alone is Beijing's and Changchun's). A county's or district's short
// name (西湖) counts beside a place above it, or alone where FoundName::alone
// says so and no city or province has that short name. An old name reaches
// today's row, and the note says so: 襄樊 → 襄阳市.
class AddressReader : public TextReader
{
public:
    explicit AddressReader(const PlaceIndex &index);

    Recognition read(const QString &text) const override;

private:
    struct Candidate
    {
        bool fullName = false;
        bool backed = false; // another name in the text is a place above it
        bool alone = false;  // a short name alone where one may stand alone
        int support = 0;
    };

    QHash<int, Candidate> candidates(const QList<FoundName> &found) const;
    bool eligible(int row, const Candidate &candidate) const;
    QList<int> best(const QHash<int, Candidate> &candidates) const;
    void describe(const QList<FoundName> &found, Recognition *recognition) const;

    const PlaceIndex &m_index;
    AddressNames m_names;
};

#pragma once

#include "placeindex.h"
#include "renamedplaces.h"

#include <QHash>
#include <QList>
#include <QString>

// One row that a name in a text may stand for.
struct NameUse
{
    int row;
    bool fullName; // the row's own name (or an old one), not a short form
    int renamed;   // the old name's line (AddressNames::renamed), or -1 for today's name
};

// A name of a place as read in a text.
struct FoundName
{
    qsizetype start;
    qsizetype end;
    QString text;
    QList<NameUse> uses;
    bool street = false; // a short name a street word follows: 上海路, 中山北路
    // Where a county's short name may stand alone: at the start of the text or after
    // a blank or a mark, and followed by no street or town word (长安街, 城关镇); one
    // that starts with a direction only as a word of its own (东方, not 东方广场).
    bool alone = false;

    bool hasFullName() const;
};

// The names of places that a text holds, read as people write addresses: every
// name and short form of the table's rows and the old names of renamed places,
// then, in the order of the text,
// - a name inside a longer one is part of it (海南 in 海南藏族自治州, 环县 in 玉环县);
// - a name that begins inside an earlier one is not read, unless it is a place
//   below it (市北区 in 台中市北区 is not; in 青岛市北区 it is);
// - a short name a street word follows counts only where no other name does;
// - a generic name (东区, 城区: PlaceNames::isGeneric) stands only for the places
//   below a name written before it, or, written alone (城区, not 南区 12幢), for
//   every place of today of that name;
// - a short name after other names of the same item stands only for a place above
//   or below one of theirs: 安阳 in 瑞安安阳 is a street of 瑞安, 河南 in 仁和河南村 a
//   village. So does a district's name written in full when it is made of the
//   words for a part of a town (PlaceNames::isTownPart) and comes right after the
//   name of a town, or two characters after a city's for a new town: 古城区 in 平遥古城区
//   and 新城区 in 杭州钱江新城区 are parts of those towns, not Lijiang's and Xi'an's
//   (see partOfATownBefore for where it stays the district).
//   Blanks and marks part the items of a list (杭州 宁波, 杭州；宁波), and only a
//   name that counts (not 东方 in 东方明珠) keeps a later one out.
class AddressNames
{
public:
    explicit AddressNames(const PlaceIndex &index);

    QList<FoundName> find(const QString &text) const;

    const RenamedPlace &renamed(int line) const { return m_renamed[line]; }

private:
    QList<FoundName> everyName(const QString &text) const;
    bool related(const FoundName &name, const FoundName &other) const;
    bool countsOnItsOwn(const FoundName &name) const;
    static FoundName todaysOnly(FoundName name);
    bool below(const FoundName &name, const FoundName &above) const;
    void keepGenericUnder(const QList<FoundName> &before, FoundName *name) const;

    const PlaceIndex &m_index;
    QList<RenamedPlace> m_renamed;
    QHash<QString, QList<NameUse>> m_names;
    int m_longestName = 0;
};

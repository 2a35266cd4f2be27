#pragma once

#include <QStringList>

// How people shorten the names of China's divisions: 浙江省 to 浙江, 黔南布依族苗族自治州
// to 黔南, 新疆维吾尔自治区 to 新疆. One rule over two small tables of facts (the
// suffixes that name a unit's kind, and the ethnic names that autonomous units
// carry), not a list per place.
namespace PlaceNames {

// The short forms of a place's name, longest first, without the name itself:
// the name without its suffix, then without the ethnic names before an
// autonomous unit's suffix. A short form keeps at least two characters, so 歙县
// has none.
QStringList shortForms(const QString &name);

// Whether a short form of the name says which place it is on its own: a
// province's or a city's does (杭州), a district's or a county's (西湖, 朝阳) only
// beside the name of a place above it, as too many of them are also plain words.
bool shortFormStandsAlone(const QString &name);

// Whether the name says no more than where in a place it lies (东区, 城区, 矿区,
// 市中区, 市北区): its stem before 区 is one character, or 市 and one. Such a name
// counts only under a place named before it.
bool isGeneric(const QString &name);

// Whether the name is a district's made of the words for a part of a town
// (新城区, 古城区, 城西区, 东城区, 城关区): its stem before 区 is 城 beside a
// direction (东城, 城东), or 新城, 古城, 老城, 城关, 城厢. Such words name parts of
// many towns (钱江新城 in 杭州, 东城 in 东莞).
bool isTownPart(const QString &name);

} // namespace PlaceNames

#include "addressnames.h"

#include "placenames.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int shortestName = 2;
// The directions that begin street names and many words: 东方, 西湖, 南京东路.
const QString directions = QStringLiteral("东西南北中");

bool startsWithAny(QStringView text, const QStringList &words)
{
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString &word) { return text.startsWith(word); });
}

// Whether a name at `end` is a street's rather than a place's: 上海路, 中山北路,
// 南京东路, 解放一路, 人民大道.
bool streetFollows(const QString &text, qsizetype end)
{
    static const QString ordinals = QStringLiteral("一二三四五六七八九十");
    static const QStringList streetWords = {
        QStringLiteral("路"), QStringLiteral("街"), QStringLiteral("大街"), QStringLiteral("大道"),
        QStringLiteral("道"), QStringLiteral("巷"), QStringLiteral("弄"),   QStringLiteral("胡同"),
    };
    qsizetype at = end;
    if (at < text.size() && directions.contains(text[at]))
        ++at;
    if (at < text.size() && ordinals.contains(text[at]))
        ++at;
    return startsWithAny(QStringView(text).mid(at), streetWords);
}

// A blank or a mark (，；、/ and the like) between two names: they are two items of
// a list, not one name inside another's text.
bool isMark(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Where the item of a list that `at` lies in begins: after the last mark before it.
qsizetype itemStart(const QString &text, qsizetype at)
{
    while (at > 0 && !isMark(text[at - 1]))
        --at;
    return at;
}

// Whether the name is a word of its own: the whole text, or an item between
// blanks and marks.
bool isWordAt(const QString &text, qsizetype start, qsizetype end)
{
    return (start == 0 || isMark(text[start - 1])) && (end == text.size() || isMark(text[end]));
}

// Whether the name is all the text holds but blanks and marks: 城区, not 南区 12幢.
bool isAllTheText(const QString &text, qsizetype start, qsizetype end)
{
    return std::all_of(text.cbegin(), text.cbegin() + start, isMark)
        && std::all_of(text.cbegin() + end, text.cend(), isMark);
}

// A name that begins with a direction often begins a word too (东方广场, 西湖边,
// 东港花园): alone it counts only as a word of its own.
bool standsAloneAt(const QString &text, qsizetype start, qsizetype end)
{
    static const QStringList townWords
        = {QStringLiteral("镇"), QStringLiteral("乡"), QStringLiteral("村"), QStringLiteral("街道"),
           QStringLiteral("社区")};
    if (directions.contains(text[start]))
        return isWordAt(text, start, end);
    return (start == 0 || text[start - 1].script() != QChar::Script_Han)
        && !streetFollows(text, end) && !startsWithAny(QStringView(text).mid(end), townWords);
}

// Whether a name of a part of a town is a part of the town that the name just
// before it stands for: right after it (平遥古城区, 东莞东城区), or, as new towns are
// named, two characters after a city's name (杭州钱江新城区; not 长安大学新城区). Not
// where that name is a district's in full (东城区西城区) or a place of the same city
// (海淀东城区), as in a list, nor after a province's, which names no town (湖南东城区).
bool partOfATownBefore(const PlaceIndex &index, const QString &text, const FoundName &name,
                       const QList<FoundName> &before)
{
    if (!PlaceNames::isTownPart(name.text) || before.isEmpty())
        return false;
    const FoundName &town = before.last();
    const qsizetype gap = name.start - town.end;
    const auto uses = [&](const FoundName &found, auto test) {
        return std::any_of(found.uses.cbegin(), found.uses.cend(), test);
    };
    const bool city = !uses(town, [&](const NameUse &use) { return index.isCountyLevel(use.row); });
    const bool newTown = name.text.startsWith(QStringLiteral("新城")) && gap == 2 && city
        && std::all_of(text.cbegin() + town.end, text.cbegin() + name.start,
                       [](QChar c) { return c.script() == QChar::Script_Han; });
    const bool district = town.hasFullName() && town.text.endsWith(QChar(u'区'));
    const bool province
        = !uses(town, [&](const NameUse &use) { return !index.isProvinceAlone(use.row); });
    const auto parent = [&](int row) {
        const QList<int> &above = index.ancestors(row);
        return above.isEmpty() ? -1 : above.first();
    };
    const bool sameCity = uses(town, [&](const NameUse &use) {
        return parent(use.row) >= 0 && uses(name, [&](const NameUse &other) {
                   return parent(other.row) == parent(use.row);
               });
    });
    return (gap == 0 || newTown) && !district && !province && !sameCity;
}

} // namespace

bool FoundName::hasFullName() const
{
    return std::any_of(uses.cbegin(), uses.cend(), [](const NameUse &use) { return use.fullName; });
}

AddressNames::AddressNames(const PlaceIndex &index)
    : m_index(index)
    , m_renamed(RenamedPlaces::all())
{
    const QList<PlaceRow> &rows = m_index.rows();
    QHash<QPair<QString, QString>, int> byParent; // (所属地区, 地区名称) → row
    for (int i = 0; i < rows.size(); ++i) {
        const QString name = rows[i].areaName.trimmed();
        byParent.insert({rows[i].parentName.trimmed(), name}, i);
        if (name.size() < shortestName)
            continue;
        m_names[name] << NameUse{i, true, -1};
        for (const QString &form : PlaceNames::shortForms(name))
            m_names[form] << NameUse{i, false, -1};
    }
    // An old name stands for today's row, where the table has it; an old city's
    // short form (襄樊) too, unless it is a name of today.
    for (int line = 0; line < m_renamed.size(); ++line) {
        const RenamedPlace &place = m_renamed[line];
        const int row = byParent.value({place.newParent, place.newName}, -1);
        const QList<NameUse> today = m_names.value(place.oldName);
        if (row < 0 || std::any_of(today.cbegin(), today.cend(), [&](const NameUse &use) {
                return use.row == row;
            }))
            continue;
        m_names[place.oldName] << NameUse{row, true, line};
        if (!PlaceNames::shortFormStandsAlone(place.oldName) || m_index.isCountyLevel(row))
            continue;
        for (const QString &form : PlaceNames::shortForms(place.oldName)) {
            if (!m_names.contains(form))
                m_names[form] << NameUse{row, false, line};
        }
    }
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        m_longestName = std::max(m_longestName, int(it.key().size()));
}

// Every name the text holds, by where it starts, the longer first.
QList<FoundName> AddressNames::everyName(const QString &text) const
{
    QList<FoundName> found;
    for (qsizetype start = 0; start + shortestName <= text.size(); ++start) {
        const qsizetype longest = std::min<qsizetype>(m_longestName, text.size() - start);
        for (qsizetype length = longest; length >= shortestName; --length) {
            const QString name = QString::fromRawData(text.constData() + start, length);
            const auto it = m_names.constFind(name);
            if (it == m_names.cend())
                continue;
            FoundName one{start, start + length, QString(name.constData(), length), *it};
            one.street = !one.hasFullName() && streetFollows(text, one.end);
            one.alone = standsAloneAt(text, one.start, one.end);
            found << one;
        }
    }
    return found;
}

QList<FoundName> AddressNames::find(const QString &text) const
{
    QList<FoundName> kept;
    for (const FoundName &name : everyName(text)) {
        const bool inside = std::any_of(kept.cbegin(), kept.cend(), [&](const FoundName &k) {
            return k.start <= name.start && name.end <= k.end;
        });
        const bool across = std::any_of(kept.cbegin(), kept.cend(), [&](const FoundName &k) {
            return name.start < k.end && k.end < name.end && !below(name, k);
        });
        if (!inside && !across)
            kept << name;
    }
    // A street named after a place names it only where nothing else is named.
    if (std::any_of(kept.cbegin(), kept.cend(), [](const FoundName &name) { return !name.street; }))
        kept.removeIf([](const FoundName &name) { return name.street; });
    QList<FoundName> read;
    QList<FoundName> counted;      // the names of the current item that count
    QList<FoundName> genericWords; // 城区 written alone
    qsizetype item = 0;
    for (FoundName name : kept) {
        if (PlaceNames::isGeneric(name.text)) {
            const FoundName today = todaysOnly(name);
            if (isAllTheText(text, name.start, name.end) && !today.uses.isEmpty())
                genericWords << today;
            keepGenericUnder(read, &name);
        }
        if (name.uses.isEmpty())
            continue;
        if (itemStart(text, name.start) != item) {
            item = itemStart(text, name.start);
            counted.clear();
        }
        const bool backed = std::any_of(counted.cbegin(), counted.cend(),
                                        [&](const FoundName &k) { return related(name, k); });
        if (!counted.isEmpty() && !backed
            && (!name.hasFullName() || partOfATownBefore(m_index, text, name, counted)))
            continue;
        if (backed || countsOnItsOwn(name))
            counted << name;
        read << name;
    }
    // A generic name written alone is every place of that name.
    if (read.isEmpty())
        return genericWords;
    return read;
}

// The name's places of today: an old name (大同's 城区, now 平城区) counts only under
// its old city.
FoundName AddressNames::todaysOnly(FoundName name)
{
    name.uses.removeIf([](const NameUse &use) { return use.renamed >= 0; });
    return name;
}

// As AddressReader::eligible has it for a name with no place above it in the text.
bool AddressNames::countsOnItsOwn(const FoundName &name) const
{
    return name.alone || std::any_of(name.uses.cbegin(), name.uses.cend(), [&](const NameUse &use) {
               return use.fullName || m_index.shortFormCountsAlone(use.row);
           });
}

// Only the uses below a place that a name before it stands for.
void AddressNames::keepGenericUnder(const QList<FoundName> &before, FoundName *name) const
{
    name->uses.removeIf([&](const NameUse &use) {
        const QList<int> &above = m_index.ancestors(use.row);
        return std::none_of(before.cbegin(), before.cend(), [&](const FoundName &earlier) {
            return std::any_of(earlier.uses.cbegin(), earlier.uses.cend(),
                               [&](const NameUse &other) { return above.contains(other.row); });
        });
    });
}

bool AddressNames::below(const FoundName &name, const FoundName &above) const
{
    for (const NameUse &use : name.uses) {
        for (const NameUse &other : above.uses) {
            if (m_index.ancestors(use.row).contains(other.row))
                return true;
        }
    }
    return false;
}

bool AddressNames::related(const FoundName &name, const FoundName &other) const
{
    for (const NameUse &use : name.uses) {
        for (const NameUse &their : other.uses) {
            if (use.row == their.row || m_index.ancestors(use.row).contains(their.row)
                || m_index.ancestors(their.row).contains(use.row))
                return true;
        }
    }
    return false;
}

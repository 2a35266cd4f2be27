#include "addressreader.h"

#include "placenames.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int shortestName = 2;

// Whether a name at `end` is a street's rather than a place's: 上海路, 中山北路,
// 南京东路, 解放一路, 人民大道.
bool streetFollows(const QString &text, qsizetype end)
{
    static const QString directions = QStringLiteral("东西南北中");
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
    const QStringView rest = QStringView(text).mid(at);
    return std::any_of(streetWords.cbegin(), streetWords.cend(),
                       [&](const QString &word) { return rest.startsWith(word); });
}

} // namespace

struct AddressReader::Found
{
    qsizetype start;
    qsizetype end;
    QList<NameUse> uses;
    bool street;

    bool within(const Found &other) const
    {
        return other.start <= start && end <= other.end && other.end - other.start > end - start;
    }
};

AddressReader::AddressReader(const PlaceIndex &index)
    : m_index(index)
{
    const QList<PlaceRow> &rows = m_index.rows();
    for (int i = 0; i < rows.size(); ++i) {
        const QString name = rows[i].areaName.trimmed();
        if (name.size() < shortestName)
            continue;
        m_names[name] << NameUse{i, true};
        for (const QString &form : PlaceNames::shortForms(name))
            m_names[form] << NameUse{i, false};
    }
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        m_longestName = std::max(m_longestName, int(it.key().size()));
}

QList<AddressReader::Found> AddressReader::namesIn(const QString &text) const
{
    QList<Found> found;
    for (qsizetype start = 0; start + shortestName <= text.size(); ++start) {
        const qsizetype longest = std::min<qsizetype>(m_longestName, text.size() - start);
        for (qsizetype length = longest; length >= shortestName; --length) {
            const QString name = QString::fromRawData(text.constData() + start, length);
            const auto it = m_names.constFind(name);
            if (it != m_names.cend())
                found << Found{start, start + length, *it, streetFollows(text, start + length)};
        }
    }
    // A name inside a longer one is part of it: 海南 in 海南藏族自治州, 朝阳 in 朝阳区.
    QList<Found> whole;
    for (const Found &name : found) {
        if (std::none_of(found.cbegin(), found.cend(),
                         [&](const Found &other) { return name.within(other); }))
            whole << name;
    }
    // A street named after a place names it only where nothing else is named.
    if (std::any_of(whole.cbegin(), whole.cend(), [](const Found &name) { return !name.street; }))
        whole.removeIf([](const Found &name) { return name.street; });
    return whole;
}

Recognition AddressReader::read(const QString &text) const
{
    const QList<Found> found = namesIn(text);
    struct Candidate
    {
        bool fullName = false;
        bool backed = false; // another name in the text is a place above it
        int support = 0;
    };
    QHash<int, Candidate> candidates;
    for (const Found &name : found) {
        for (const NameUse &use : name.uses)
            candidates[use.row].fullName |= use.fullName;
    }
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const QList<int> &above = m_index.ancestors(it.key());
        for (const Found &name : found) {
            bool self = false;
            bool parent = false;
            for (const NameUse &use : name.uses) {
                self |= use.row == it.key();
                parent |= above.contains(use.row);
            }
            it->support += self || parent;
            it->backed |= parent;
        }
    }
    // Higher ranks compare greater: support, then a full name, then for short
    // forms alone the higher place.
    auto rank = [&](int row, const Candidate &candidate) {
        const int height = candidate.fullName ? 0 : -int(m_index.ancestors(row).size());
        return std::make_tuple(candidate.support, candidate.fullName, height);
    };
    QList<int> best;
    std::tuple<int, bool, int> bestRank{0, false, 0};
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const bool eligible = it->fullName || it->backed
            || PlaceNames::shortFormStandsAlone(m_index.rows()[it.key()].areaName.trimmed());
        if (!eligible)
            continue;
        const auto itsRank = rank(it.key(), *it);
        if (best.isEmpty() || itsRank > bestRank) {
            best = {it.key()};
            bestRank = itsRank;
        } else if (itsRank == bestRank) {
            best << it.key();
        }
    }
    QList<int> deepest;
    for (int row : best) {
        if (std::none_of(best.cbegin(), best.cend(),
                         [&](int other) { return m_index.ancestors(other).contains(row); }))
            deepest << row;
    }
    if (deepest.isEmpty())
        return Recognition::nothing();
    std::sort(deepest.begin(), deepest.end());
    return Recognition::of(Recognition::Address, deepest);
}

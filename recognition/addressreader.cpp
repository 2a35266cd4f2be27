/*
 * Turns a text into the table rows it most likely names. read() has AddressNames find the names,
 * candidates() gathers the evidence for each row they may stand for, and best() ranks the rows
 * that eligible() lets through. describe() then goes back over the same names to report those
 * behind the answer, with a note where one is an old name.
 */
#include "addressreader.h"

#include "placenames.h"

#include <algorithm>
#include <tuple>

AddressReader::AddressReader(const PlaceIndex &index)
    : m_index(index)
    , m_names(index)
{
}

// Works in two passes: the first makes a candidate of every row a name may stand for, the second
// counts the names that speak for each. The second needs the finished set, as a name may support
// rows that another name brought in.
QHash<int, AddressReader::Candidate> AddressReader::candidates(const QList<FoundName> &found) const
{
    QHash<int, Candidate> candidates;
    for (const FoundName &name : found) {
        // A short name that a city or province has too is theirs when alone.
        const bool higher
            = std::any_of(name.uses.cbegin(), name.uses.cend(), [&](const NameUse &use) {
                  return use.fullName || !m_index.isCountyLevel(use.row);
              });
        for (const NameUse &use : name.uses) {
            Candidate &candidate = candidates[use.row];
            candidate.fullName |= use.fullName;
            candidate.alone |= name.alone && !higher;
        }
    }
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const QList<int> &above = m_index.ancestors(it.key());
        for (const FoundName &name : found) {
            bool self = false;
            bool parent = false;
            for (const NameUse &use : name.uses) {
                self |= use.row == it.key();
                parent |= above.contains(use.row);
            }
            // A name adds at most one, however many of its uses fit. In 青岛市北区 the district gets 2,
            // from its own name and the city's, while the city gets 1.
            it->support += self || parent;
            it->backed |= parent;
        }
    }
    return candidates;
}

// Relies on the backed flag, so candidates() must have finished both passes. A county-level row
// known only by a short form needs a place above it in the text or a name standing alone.
bool AddressReader::eligible(int row, const Candidate &candidate) const
{
    if (candidate.fullName || candidate.backed || candidate.alone)
        return true;
    return !m_index.isCountyLevel(row)
        && PlaceNames::shortFormStandsAlone(m_index.rows()[row].areaName.trimmed());
}

// The eligible candidates of the highest rank: support, then a full name, then
// for short forms alone the higher place (every county-level place one height).
QList<int> AddressReader::best(const QHash<int, Candidate> &candidates) const
{
    // Tuples compare from the left, so height matters only between equal support and equal
    // fullName. Among short forms a row with no ancestors gets 0, one with a single ancestor -1,
    // and a county-level row -2 whatever its depth.
    auto rank = [&](int row, const Candidate &candidate) {
        const int height = candidate.fullName ? 0
            : m_index.isCountyLevel(row)      ? -2
                                              : -int(m_index.ancestors(row).size());
        return std::make_tuple(candidate.support, candidate.fullName, height);
    };
    QList<int> best;
    std::tuple<int, bool, int> bestRank{0, false, 0};
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        if (!eligible(it.key(), *it))
            continue;
        const auto itsRank = rank(it.key(), *it);
        if (best.isEmpty() || itsRank > bestRank) {
            best = {it.key()};
            bestRank = itsRank;
        } else if (itsRank == bestRank) {
            best << it.key();
        }
    }
    // Rows of equal rank can lie one above the other, as when one full name belongs to a place and
    // to a place below it: both have support 1 and height 0. The lower one is kept.
    QList<int> deepest;
    for (int row : best) {
        if (std::none_of(best.cbegin(), best.cend(),
                         [&](int other) { return m_index.ancestors(other).contains(row); }))
            deepest << row;
    }
    // QHash iterates in no fixed order; sorting gives the same text the same answer each time.
    std::sort(deepest.begin(), deepest.end());
    return deepest;
}

Recognition AddressReader::read(const QString &text) const
{
    const QList<FoundName> found = m_names.find(text);
    const QList<int> rows = best(candidates(found));
    if (rows.isEmpty())
        return Recognition::nothing();
    Recognition recognition = Recognition::of(Recognition::Address, rows);
    describe(found, &recognition);
    return recognition;
}

// The names that stand for the answer's rows or the places above them, and an
// old one among them with today's name.
void AddressReader::describe(const QList<FoundName> &found, Recognition *recognition) const
{
    for (const FoundName &name : found) {
        for (const NameUse &use : name.uses) {
            // A use counts if it is an answer row or an ancestor of one; the name's other readings
            // are passed over.
            const auto answers = [&](int row) {
                return row == use.row || m_index.ancestors(row).contains(use.row);
            };
            if (std::none_of(recognition->rows.cbegin(), recognition->rows.cend(), answers))
                continue;
            if (!recognition->names.contains(name.text))
                recognition->names << name.text;
            // Only the first old name that fits is noted.
            if (use.renamed < 0 || !recognition->oldName.isEmpty())
                continue;
            const RenamedPlace &renamed = m_names.renamed(use.renamed);
            const PlaceRow &today = m_index.rows()[use.row];
            recognition->oldName = name.text;
            // The parent is written out only when it changed with the name, so the reader sees
            // where the place belongs now.
            recognition->newName = renamed.oldParent == renamed.newParent
                ? today.areaName
                : today.parentName + today.areaName;
            recognition->note = recognition->oldName + QStringLiteral(" → ") + recognition->newName;
        }
    }
}

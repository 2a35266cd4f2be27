/*
 * Finds a number's place by binary search over runs of consecutive blocks. read() parses the table
 * into runs sorted by first block, each pointing to its place by position in a list, and placeOf()
 * searches them.
 */
#include "mobileblocks.h"

#include "datalines.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace MobileBlocks {

namespace {

constexpr int blockDigits = 7;

struct Run
{
    int first;
    int last;
    int place;
};

struct Table
{
    QStringList places;
    std::vector<Run> runs; // by first block
};

// Lines "place<TAB>1380518-1380519,1380600,...".
Table read()
{
    Table table;
    for (const QString &line : dataLines(QStringLiteral("mobile-blocks.txt"))) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const int place = int(table.places.size());
        table.places << line.left(tab);
        for (QStringView run : QStringView(line).mid(tab + 1).split(u',')) {
            const qsizetype dash = run.indexOf(u'-');
            // An entry without a dash, such as 1380600, is a run of one block.
            const int first = run.left(dash < 0 ? run.size() : dash).toInt();
            const int last = dash < 0 ? first : run.mid(dash + 1).toInt();
            table.runs.push_back({first, last, place});
        }
    }
    // upper_bound in placeOf() needs this order.
    std::sort(table.runs.begin(), table.runs.end(),
              [](const Run &a, const Run &b) { return a.first < b.first; });
    return table;
}

} // namespace

QString placeOf(QStringView number)
{
    static const Table table = read();
    bool ok = false;
    const int block = number.left(blockDigits).toInt(&ok);
    // A short number such as 138 converts without error, so the length needs its own check.
    if (!ok || number.size() < blockDigits)
        return {};
    // The last run that starts at or before the block.
    auto it = std::upper_bound(table.runs.cbegin(), table.runs.cend(), block,
                               [](int value, const Run &run) { return value < run.first; });
    if (it == table.runs.cbegin())
        return {};
    --it;
    // Runs may leave gaps: 1380550 lands on the run 1380518-1380519, which ends before it, and
    // gives an empty place.
    return block <= it->last ? table.places[it->place] : QString();
}

} // namespace MobileBlocks

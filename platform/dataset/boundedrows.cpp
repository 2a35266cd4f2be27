/*
 * Adds rows to a row store only after checking them against the memory ceiling. Both ways of
 * adding first sum an upper bound for the cells and ask the ceiling about it together with the
 * bytes already held. A refusal and a failed allocation end alike, as a result the caller can
 * report rather than an exception.
 */
#include "boundedrows.h"

#include "memorylimit.h"

#include <limits>
#include <new>

namespace BoundedRows {

namespace {

// Views count rows in int, and an insert adds one.
constexpr int maxRows = std::numeric_limits<int>::max() - 1;

std::size_t mostFor(const std::vector<Cell> &cells)
{
    std::size_t most = 0;
    for (const Cell &cell : cells)
        most += RowStore::mostFor(cell);
    return most;
}

} // namespace

// Straight into the arena: this is what a large listing costs per row.
bool append(RowStore &rows, const std::vector<Cell> &cells, std::int64_t key,
            MemoryCeiling &ceiling)
{
    const std::size_t most = mostFor(cells);
    // The check uses the upper bound, so a row near the ceiling can be refused although its
    // written form would be smaller. It comes before reserve(), so a refused row allocates
    // nothing.
    if (!ceiling.allows(rows.bytesHeld() + most) || rows.rowCount() == maxRows)
        return false;
    try {
        char *out = rows.reserve(most);
        for (const Cell &cell : cells)
            out = RowStore::writeCell(out, cell);
        rows.appendReserved(out, key);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

Error resultTooLarge(const MemoryCeiling &ceiling)
{
    // The shift turns bytes into whole megabytes, rounded down: 536870912 >> 20 gives 512.
    return Error::failure(Error::TooLarge,
                          QStringLiteral("查询结果太大，超出了能够容纳的内存（约 %1 MB），"
                                         "已停止读取，结果为空。请缩小查询范围。")
                              .arg(ceiling.bytes() >> 20));
}

Error addSavedRecord(RowStore &rows, const std::vector<Cell> &cells, MemoryCeiling &ceiling,
                     const QString &store)
{
    bool tooLarge = !ceiling.allows(rows.bytesHeld() + mostFor(cells));
    try {
        if (!tooLarge) {
            rows.beginRecord();
            for (const Cell &cell : cells)
                rows.addCell(cell);
        }
    } catch (const std::bad_alloc &) {
        // Running out of memory while building is reported just like a refusal by the ceiling.
        tooLarge = true;
    }
    if (tooLarge) {
        return Error::failure(Error::TooLarge,
                              QStringLiteral("保存后的这一行太大，超出了能够容纳的内存，没有保存，"
                                             "%1没有改变。")
                                  .arg(store));
    }
    return {};
}

} // namespace BoundedRows

/*
 * Packs rows as bytes into chunks of memory: a cell is a type byte and its content, a record is
 * its cells back to back, and an entry for each row holds the record's place and key. Records are
 * either built cell by cell in m_record and copied in, or written straight into the space from
 * reserve() and closed by appendReserved(). A replaced record is stored anew and its old bytes
 * count as dead until compaction leaves them behind.
 */
#include "rowstore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr std::size_t firstChunkSize = std::size_t(64) << 10;
// Replaced and removed records are let go once they are this many bytes and
// half of the arena: rarely for the edits of a large result, at once for a
// row that holds most of the store.
constexpr std::size_t deadBytesToCompact = std::size_t(1) << 20;
} // namespace

// Chunks come from allocateMemory(), so they have to go back through its counterpart, not through
// delete.
void RowStore::FreeChunk::operator()(char *chunk) const
{
    releaseMemory(chunk);
}

RowStore::Chunk RowStore::allocateChunk(std::size_t size)
{
    return Chunk(static_cast<char *>(allocateMemory(size)));
}

QVariant Cell::value() const
{
    switch (type) {
    case Null:
        return QVariant();
    case Integer:
        return qlonglong(integer);
    case Float:
        return real;
    case Text:
        return QString::fromUtf8(data, qsizetype(size));
    case Blob:
        return bytes();
    }
    return QVariant();
}

RowStore::RowStore(int columnCount)
    : m_columnCount(columnCount)
{
}

void RowStore::clear(int columnCount)
{
    m_columnCount = columnCount;
    m_chunks.clear();
    m_chunkSizes.clear();
    m_chunkBytes = 0;
    m_used = 0;
    m_deadBytes = 0;
    // Swapped with an empty vector because clear() would keep the capacity, which bytesHeld()
    // counts.
    decltype(m_entries)().swap(m_entries);
    m_record.clear();
}

void RowStore::beginRecord()
{
    m_record.clear();
}

namespace {

// Lengths are written 7 bits to the byte, so short texts take one byte.
char *writeLength(char *out, std::size_t size)
{
    // The low bits go first, and a set high bit says that another byte follows: 300 is written as
    // 0xAC 0x02.
    while (size >= 0x80) {
        *out++ = char((size & 0x7f) | 0x80);
        size >>= 7;
    }
    *out++ = char(size);
    return out;
}

} // namespace

char *RowStore::writeNull(char *out)
{
    *out++ = char(Cell::Null);
    return out;
}

char *RowStore::writeInteger(char *out, std::int64_t value)
{
    *out++ = char(Cell::Integer);
    // Copied as bytes, since a value that follows a type byte need not be aligned.
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

char *RowStore::writeFloat(char *out, double value)
{
    *out++ = char(Cell::Float);
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

char *RowStore::writeText(char *out, const char *data, std::size_t size)
{
    *out++ = char(Cell::Text);
    out = writeLength(out, size);
    // memcpy must not be given a null pointer, even for zero bytes.
    if (size)
        std::memcpy(out, data, size);
    return out + size;
}

char *RowStore::writeBlob(char *out, const void *data, std::size_t size)
{
    *out++ = char(Cell::Blob);
    out = writeLength(out, size);
    if (size)
        std::memcpy(out, data, size);
    return out + size;
}

char *RowStore::writeCell(char *out, const Cell &cell)
{
    switch (cell.type) {
    case Cell::Null:
        return writeNull(out);
    case Cell::Integer:
        return writeInteger(out, cell.integer);
    case Cell::Float:
        return writeFloat(out, cell.real);
    case Cell::Text:
        return writeText(out, cell.data, cell.size);
    case Cell::Blob:
        return writeBlob(out, cell.data, cell.size);
    }
    return out;
}

// Grows the record by the most the cell can take, then cuts it back to the end that `write`
// returns. `write` must therefore stay within `most` bytes.
template<typename Write>
void RowStore::add(std::size_t most, Write write)
{
    const std::size_t used = m_record.size();
    m_record.resize(used + most);
    char *end = write(m_record.data() + used);
    m_record.resize(std::size_t(end - m_record.data()));
}

void RowStore::addNull()
{
    add(mostPerCell, [](char *out) { return writeNull(out); });
}

void RowStore::addCell(const Cell &cell)
{
    add(mostFor(cell), [&cell](char *out) { return writeCell(out, cell); });
}

void RowStore::makeRoom(std::size_t size)
{
    // A record lies in one chunk whole; when it does not fit, the rest of the last chunk stays
    // unused.
    if (!m_chunks.empty() && m_used + size <= m_chunkSizes.back())
        return;
    // Chunks start at 64 KiB and double up to largeChunkSize. A record larger than that step gets
    // a chunk of exactly its own size.
    std::size_t chunk
        = m_chunks.empty() ? firstChunkSize : std::min(m_chunkSizes.back() * 2, largeChunkSize);
    if (size > chunk)
        chunk = size;
    m_chunks.push_back(allocateChunk(chunk));
    m_chunkSizes.push_back(chunk);
    m_chunkBytes += chunk;
    m_used = 0;
}

// Does not yet claim the space: the caller writes up to `most` bytes and calls appendReserved()
// before anything else is stored, or both would use the same bytes.
char *RowStore::reserve(std::size_t most)
{
    makeRoom(most);
    return m_chunks.back().get() + m_used;
}

void RowStore::appendReserved(const char *end, std::int64_t key)
{
    // The chunk's number is in the upper 32 bits and the offset in the lower: offset 100 in chunk
    // 2 gives 0x200000064. Taken before m_used moves on, as it marks the record's start.
    const std::uint64_t place = (std::uint64_t(m_chunks.size() - 1) << 32) | m_used;
    m_used = std::size_t(end - m_chunks.back().get());
    m_entries.push_back({place, key});
}

std::uint64_t RowStore::store(const char *record, std::size_t size)
{
    makeRoom(size);
    const std::uint64_t place = (std::uint64_t(m_chunks.size() - 1) << 32) | m_used;
    if (size)
        std::memcpy(m_chunks.back().get() + m_used, record, size);
    m_used += size;
    return place;
}

std::uint64_t RowStore::storeRecord()
{
    const std::uint64_t place = store(m_record.data(), m_record.size());
    // A huge cell's copy is not kept for the next record.
    if (m_record.capacity() > largeChunkSize)
        std::vector<char>().swap(m_record);
    return place;
}

// Stores the record built since beginRecord(). `row` may equal the row count, which appends;
// otherwise the rows from there on move down.
void RowStore::insertRecord(int row, std::int64_t key)
{
    m_entries.insert(m_entries.begin() + row, {storeRecord(), key});
}

void RowStore::replaceRecord(int row, std::int64_t key)
{
    Entry &entry = m_entries[std::size_t(row)];
    // Measured while the entry still points to the old record.
    m_deadBytes += recordSize(entry.place);
    entry = {storeRecord(), key};
    compactIfWasteful();
}

void RowStore::removeRow(int row)
{
    m_deadBytes += recordSize(m_entries[std::size_t(row)].place);
    m_entries.erase(m_entries.begin() + row);
    compactIfWasteful();
}

const char *RowStore::recordAt(std::uint64_t place) const
{
    return m_chunks[std::size_t(place >> 32)].get() + (place & 0xffffffffu);
}

namespace {

// Reads one cell at p into *cell and returns the start of the next.
const char *readCell(const char *p, Cell *cell)
{
    cell->type = Cell::Type(*p++);
    switch (cell->type) {
    case Cell::Null:
        break;
    case Cell::Integer:
        std::memcpy(&cell->integer, p, sizeof cell->integer);
        p += sizeof cell->integer;
        break;
    case Cell::Float:
        std::memcpy(&cell->real, p, sizeof cell->real);
        p += sizeof cell->real;
        break;
    case Cell::Text:
    case Cell::Blob: {
        std::size_t size = 0;
        int shift = 0;
        unsigned char byte;
        do {
            byte = static_cast<unsigned char>(*p++);
            // Reverses writeLength(): 0xAC 0x02 gives 44 + (2 << 7) = 300.
            size |= std::size_t(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        // Points into the chunk without copying, so the cell's data is good only until the store
        // is cleared or compacted, which replacing or removing a row can set off.
        cell->data = p;
        cell->size = size;
        p += size;
        break;
    }
    }
    return p;
}

} // namespace

// No size is kept with a record, so its cells are decoded to find the end. This relies on each
// record having exactly m_columnCount cells.
std::size_t RowStore::recordSize(std::uint64_t place) const
{
    const char *start = recordAt(place);
    const char *p = start;
    Cell cell;
    for (int c = 0; c < m_columnCount; ++c)
        p = readCell(p, &cell);
    return std::size_t(p - start);
}

// Copies the live records into fresh chunks; the old ones go.
void RowStore::compactIfWasteful()
{
    // With 8 MiB of chunks, 3 MiB of dead bytes are left alone, and 4 MiB set off the copying.
    if (m_deadBytes < deadBytesToCompact || m_deadBytes * 2 < m_chunkBytes)
        return;
    RowStore live(m_columnCount);
    for (Entry &entry : m_entries)
        entry.place = live.store(recordAt(entry.place), recordSize(entry.place));
    // The old chunks can go only now, because the loop reads from them; until here both copies
    // take up memory.
    m_chunks = std::move(live.m_chunks);
    m_chunkSizes = std::move(live.m_chunkSizes);
    m_chunkBytes = live.m_chunkBytes;
    m_used = live.m_used;
    m_deadBytes = 0;
}

// Cells differ in length, so those before the wanted one are decoded first. The column must exist,
// since nothing else ends the loop.
Cell RowStore::cell(int row, int column) const
{
    const char *p = recordAt(m_entries[std::size_t(row)].place);
    Cell cell;
    for (int c = 0;; ++c) {
        p = readCell(p, &cell);
        if (c == column)
            return cell;
    }
}

// Counts whole chunks, with their dead and unused bytes, and the entries' full capacity.
std::size_t RowStore::bytesHeld() const
{
    return m_chunkBytes + m_entries.capacity() * sizeof(Entry);
}

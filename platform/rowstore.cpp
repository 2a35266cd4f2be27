/*
 * Packs table rows into byte records held in large chunks, and decodes single cells from them. A
 * caller starts with beginRecord, adds the fields in column order, then appends, inserts or
 * replaces; storeRecord copies the scratch record into the last chunk and returns its place.
 * m_places and m_keys run parallel, one entry per row, so moving or removing rows leaves the
 * stored bytes alone.
 */
#include "rowstore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t FirstChunkSize = std::size_t(64) << 10;
constexpr std::size_t LargeChunkSize = std::size_t(2) << 20;
}

void TRowStore::FreeChunk::operator()(char *chunk) const
{
    std::free(chunk);
}

// Left uninitialised: every byte is written before it is read.
TRowStore::Chunk TRowStore::allocateChunk(std::size_t size)
{
    void *memory = nullptr;
    if (size == LargeChunkSize) {
        memory = std::aligned_alloc(LargeChunkSize, size);
#ifdef MADV_HUGEPAGE
        // Only a hint: the result is ignored because the memory works without huge pages.
        if (memory)
            madvise(memory, size, MADV_HUGEPAGE);
#endif
    } else {
        memory = std::malloc(size);
    }
    if (!memory)
        throw std::bad_alloc();
    return Chunk(static_cast<char *>(memory));
}

TRowStore::TRowStore(int columnCount)
    : m_columnCount(columnCount)
{
}

void TRowStore::clear(int columnCount)
{
    m_columnCount = columnCount;
    m_chunks.clear();
    m_chunkSizes.clear();
    m_used = 0;
    // Swapping with an empty vector gives the capacity back, which clear() would keep and
    // bytesHeld would still count.
    std::vector<std::uint64_t>().swap(m_places);
    std::vector<std::int64_t>().swap(m_keys);
    m_record.clear();
}

void TRowStore::beginRecord()
{
    m_record.clear();
}

void TRowStore::put(const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    m_record.insert(m_record.end(), bytes, bytes + size);
}

// Lengths are written 7 bits to the byte, so short texts take one byte.
void TRowStore::putLength(std::size_t size)
{
    // Low bits go first, and a set high bit means more follow: 300 becomes 0xAC 0x02, read back as
    // 44 + (2 << 7).
    while (size >= 0x80) {
        m_record.push_back(char((size & 0x7f) | 0x80));
        size >>= 7;
    }
    m_record.push_back(char(size));
}

void TRowStore::addNull()
{
    m_record.push_back(char(TCell::Null));
}

void TRowStore::addInteger(std::int64_t value)
{
    m_record.push_back(char(TCell::Integer));
    put(&value, sizeof value);
}

void TRowStore::addFloat(double value)
{
    m_record.push_back(char(TCell::Float));
    put(&value, sizeof value);
}

void TRowStore::addText(const char *data, std::size_t size)
{
    m_record.push_back(char(TCell::Text));
    putLength(size);
    put(data, size);
}

void TRowStore::addBlob(const void *data, std::size_t size)
{
    m_record.push_back(char(TCell::Blob));
    putLength(size);
    put(data, size);
}

std::uint64_t TRowStore::storeRecord()
{
    const std::size_t size = m_record.size();
    // A record never spans chunks, so a tail too short for it is left unused. Chunk sizes double
    // from 64 KiB up to 2 MiB; a record larger than the next size gets a chunk of exactly its own.
    if (m_chunks.empty() || m_used + size > m_chunkSizes.back()) {
        std::size_t chunk = m_chunks.empty() ? FirstChunkSize : std::min(m_chunkSizes.back() * 2, LargeChunkSize);
        if (size > chunk)
            chunk = size;
        m_chunks.push_back(allocateChunk(chunk));
        m_chunkSizes.push_back(chunk);
        m_used = 0;
    }
    // Chunk index in the high half, offset in the low: offset 100 in the third chunk gives
    // 0x0000000200000064.
    const std::uint64_t place = (std::uint64_t(m_chunks.size() - 1) << 32) | m_used;
    if (size)
        std::memcpy(m_chunks.back().get() + m_used, m_record.data(), size);
    m_used += size;
    return place;
}

void TRowStore::appendRecord(std::int64_t key)
{
    m_places.push_back(storeRecord());
    m_keys.push_back(key);
}

void TRowStore::insertRecord(int row, std::int64_t key)
{
    m_places.insert(m_places.begin() + row, storeRecord());
    m_keys.insert(m_keys.begin() + row, key);
}

// The old record stays in the arena until the store is cleared; edits are few.
void TRowStore::replaceRecord(int row, std::int64_t key)
{
    m_places[std::size_t(row)] = storeRecord();
    m_keys[std::size_t(row)] = key;
}

void TRowStore::removeRow(int row)
{
    m_places.erase(m_places.begin() + row);
    m_keys.erase(m_keys.begin() + row);
}

// column must be below the number of fields in the record, as nothing marks its end. Fields vary
// in length, so reaching column 3 means decoding columns 0 to 2 first.
TCell TRowStore::cell(int row, int column) const
{
    const std::uint64_t place = m_places[std::size_t(row)];
    const char *p = m_chunks[std::size_t(place >> 32)].get() + (place & 0xffffffffu);
    TCell cell;
    for (int c = 0;; ++c) {
        cell.type = TCell::Type(*p++);
        switch (cell.type) {
        case TCell::Null:
            break;
        case TCell::Integer:
            // Values follow a one-byte tag and may be misaligned, so they are copied out with
            // memcpy.
            std::memcpy(&cell.integer, p, sizeof cell.integer);
            p += sizeof cell.integer;
            break;
        case TCell::Float:
            std::memcpy(&cell.real, p, sizeof cell.real);
            p += sizeof cell.real;
            break;
        case TCell::Text:
        case TCell::Blob: {
            std::size_t size = 0;
            int shift = 0;
            unsigned char byte;
            do {
                byte = static_cast<unsigned char>(*p++);
                size |= std::size_t(byte & 0x7f) << shift;
                shift += 7;
            } while (byte & 0x80);
            // Points into the chunk without copying, so it is valid only until clear.
            cell.data = p;
            cell.size = size;
            p += size;
            break;
        }
        }
        if (c == column)
            return cell;
    }
}

std::size_t TRowStore::bytesHeld() const
{
    // Counts reserved capacity and whole chunks, unused tails and replaced records included, but
    // not the scratch record.
    std::size_t bytes = m_places.capacity() * sizeof(std::uint64_t)
                      + m_keys.capacity() * sizeof(std::int64_t);
    for (std::size_t size : m_chunkSizes)
        bytes += size;
    return bytes;
}

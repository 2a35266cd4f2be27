#pragma once

// The rows of a result, packed into one store, and the cells read back from it.

#include <QByteArray>

#include <QVariant>
#include <cstdlib>

#include <cstdint>
#include <memory>
#include <vector>

// One stored value, as the engine gave it. Text and blob point into the store
// and stay valid until the next record is replaced or removed, or the store
// is cleared.
struct Cell
{
    enum Type : unsigned char { Null, Integer, Float, Text, Blob };

    Type type = Null;
    std::int64_t integer = 0;
    double real = 0;
    const char *data = nullptr;
    std::size_t size = 0;

    QByteArray bytes() const { return QByteArray(data, qsizetype(size)); }
    // As the views take it: no value, an integer, a float, text or bytes.
    QVariant value() const;
};

// The rows of one result, packed: each row is one record in a chunked arena
// (a type byte and a length per cell, then the bytes), plus its key and the
// record's place. A million short rows cost about 30 bytes each beyond their
// text, and nothing is copied when the arena grows. Chunks start small, for
// the many results of a few rows, and grow to 2 MiB, which the kernel can
// back with huge pages: filling a large result is mostly page faults.
class RowStore
{
public:
    explicit RowStore(int columnCount = 0);

    int columnCount() const { return m_columnCount; }
    int rowCount() const { return int(m_entries.size()); }
    void clear(int columnCount);

    // Building a record: begin, one add per column, then insert or replace.
    void beginRecord();
    void addNull();
    void addCell(const Cell &cell);
    void insertRecord(int row, std::int64_t key);
    void replaceRecord(int row, std::int64_t key);

    // The fast way for whole results: write a record straight into the arena.
    // reserve() gives room for a record of at most `most` bytes; the cells are
    // written with writeCell(), which returns the end of what it wrote;
    // appendReserved() takes the record's end.
    static constexpr std::size_t mostPerCell = 1 + 10; // type byte and length, beyond the bytes
    char *reserve(std::size_t most);
    void appendReserved(const char *end, std::int64_t key);
    static char *writeCell(char *out, const Cell &cell);
    // The most that writeCell() writes for the cell.
    static std::size_t mostFor(const Cell &cell) { return mostPerCell + 8 + cell.size; }

    void removeRow(int row);

    std::int64_t key(int row) const { return m_entries[std::size_t(row)].key; }
    Cell cell(int row, int column) const;

    // Bytes held for the rows, arena included; cheap enough to ask per row.
    std::size_t bytesHeld() const;

private:
    static char *writeNull(char *out);
    static char *writeInteger(char *out, std::int64_t value);
    static char *writeFloat(char *out, double value);
    static char *writeText(char *out, const char *data, std::size_t size);
    static char *writeBlob(char *out, const void *data, std::size_t size);
    std::uint64_t store(const char *record, std::size_t size);
    std::uint64_t storeRecord();
    const char *recordAt(std::uint64_t place) const;
    std::size_t recordSize(std::uint64_t place) const;
    void compactIfWasteful();
    void makeRoom(std::size_t size);
    template<typename Write>
    void add(std::size_t most, Write write);

    struct FreeChunk
    {
        void operator()(char *chunk) const;
    };
    using Chunk = std::unique_ptr<char[], FreeChunk>;
    // The largest chunk: a huge page, from which size on memory comes in
    // whole huge pages where the platform has them.
    static constexpr std::size_t largeChunkSize = std::size_t(2) << 20;
    // The memory of chunks and of the row index, as each platform gives it
    // (rowstore_unix.cpp, rowstore_win.cpp); throws std::bad_alloc.
    static void *allocateMemory(std::size_t size);
    static void releaseMemory(void *memory);
    static Chunk allocateChunk(std::size_t size);

    // The row index of a large result, in huge pages too.
    template<typename T>
    struct LargeAllocator
    {
        using value_type = T;
        LargeAllocator() = default;
        template<typename U>
        LargeAllocator(const LargeAllocator<U> &)
        {
        }
        T *allocate(std::size_t n) { return static_cast<T *>(allocateMemory(n * sizeof(T))); }
        void deallocate(T *memory, std::size_t) { releaseMemory(memory); }
        bool operator==(const LargeAllocator &) const { return true; }
        bool operator!=(const LargeAllocator &) const { return false; }
    };

    int m_columnCount = 0;
    std::vector<Chunk> m_chunks;
    std::vector<std::size_t> m_chunkSizes;
    std::size_t m_chunkBytes = 0;
    std::size_t m_used = 0;      // bytes used in the last chunk
    std::size_t m_deadBytes = 0; // of records replaced or removed
    struct Entry
    {
        std::uint64_t place; // chunk index << 32 | offset
        std::int64_t key;
    };
    std::vector<Entry, LargeAllocator<Entry>> m_entries; // one per row
    std::vector<char> m_record;                          // the record being built
};

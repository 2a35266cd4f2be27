#include "rowstore.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Left uninitialised: every byte is written before it is read. From the size
// of a huge page on, memory comes in whole huge pages, which the kernel can
// back with one page fault each instead of one per 4 KiB: filling a large
// result is mostly page faults.
void *RowStore::allocateMemory(std::size_t size)
{
    void *memory = nullptr;
    if (size >= largeChunkSize) {
        const std::size_t whole = (size + largeChunkSize - 1) / largeChunkSize * largeChunkSize;
        memory = std::aligned_alloc(largeChunkSize, whole);
#ifdef MADV_HUGEPAGE
        if (memory)
            madvise(memory, whole, MADV_HUGEPAGE);
#endif
    } else {
        memory = std::malloc(size);
    }
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void RowStore::releaseMemory(void *memory)
{
    std::free(memory);
}

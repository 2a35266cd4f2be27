#include "rowstore.h"

#include <malloc.h>
#include <new>

// Left uninitialised: every byte is written before it is read. The C library
// of Windows has no aligned_alloc, and its aligned blocks must be freed as
// such, so every block comes aligned; large ones on a huge page's bounds, as
// on other systems, although Windows gives large pages to privileged
// programs only.
void *RowStore::allocateMemory(std::size_t size)
{
    const std::size_t alignment
        = size >= largeChunkSize ? largeChunkSize : alignof(std::max_align_t);
    void *memory = _aligned_malloc(size ? size : 1, alignment);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void RowStore::releaseMemory(void *memory)
{
    _aligned_free(memory);
}

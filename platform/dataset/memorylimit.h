#pragma once

#include <cstddef>

namespace MemoryLimit {

// The most that one result may hold: half of what the process can still get
// when the result is read, the least of the memory the system has available,
// what the process's control group may still use and what its address-space
// limit leaves. The other half is for the rest of the program and for the row
// store's index, which grows by doubling. A result that would hold more is
// refused with a message instead of the process being killed for want of
// memory.
std::size_t forResult();

} // namespace MemoryLimit

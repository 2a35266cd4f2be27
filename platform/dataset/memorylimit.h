#pragma once

// How much memory one result may hold.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace MemoryLimit {

constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

// What the process can still get, as its system tells (memorylimit_unix.cpp,
// memorylimit_win.cpp); unknown when it cannot tell.
std::uint64_t systemRoom();

// The most that one result may hold: half of what the process can still get
// when the result is read, the least of the memory the system has available,
// what the process's control group may still use and what its address-space
// limit leaves. The other half is for the rest of the program and for the row
// store's index, which grows by doubling. A result that would hold more is
// refused with a message instead of the process being killed for want of
// memory.
std::size_t forResult();

} // namespace MemoryLimit

// The ceiling one result is held to: a fixed number of bytes, or else what
// MemoryLimit::forResult() allows, asked only once a result passes 32 MiB,
// so that the many small results never ask.
class MemoryCeiling
{
public:
    explicit MemoryCeiling(std::size_t fixedBytes = 0);

    // Whether a result may hold this many bytes in all.
    bool allows(std::size_t bytes)
    {
        if (bytes <= m_limit)
            return true;
        if (m_known)
            return false;
        askSystem();
        return bytes <= m_limit;
    }
    // The ceiling as far as it is known yet.
    std::size_t bytes() const { return m_limit; }

private:
    void askSystem();

    std::size_t m_limit;
    bool m_known;
};

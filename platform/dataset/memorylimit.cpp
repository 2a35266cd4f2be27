/*
 * Works out the byte limit for a result and raises a ceiling to it on demand.
 */
#include "memorylimit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace MemoryLimit {

std::size_t forResult()
{
    std::uint64_t room = systemRoom();
    // With no figure from the system, 2 GiB is assumed, which allows a result 1 GiB.
    if (room == unknown)
        room = std::uint64_t(2) << 30;
    return std::size_t(std::min<std::uint64_t>(room / 2, std::numeric_limits<std::size_t>::max()));
}

} // namespace MemoryLimit

namespace {
constexpr std::size_t smallResult = std::size_t(32) << 20;
} // namespace

MemoryCeiling::MemoryCeiling(std::size_t fixedBytes)
    : m_limit(fixedBytes ? fixedBytes : smallResult)
    , m_known(fixedBytes != 0)
{
}

void MemoryCeiling::askSystem()
{
    // Never lowers the limit, so bytes already allowed stay allowed.
    m_limit = std::max(MemoryLimit::forResult(), m_limit);
    m_known = true;
}

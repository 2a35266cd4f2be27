#include "memorylimit.h"

#include <algorithm>

#include <windows.h>

#include <psapi.h>

namespace MemoryLimit {

namespace {

// What the job object the process runs in still allows it, if it limits
// the memory of the process or of the whole job.
std::uint64_t jobRoom()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                   nullptr))
        return unknown;
    std::uint64_t room = unknown;
    PROCESS_MEMORY_COUNTERS_EX used = {};
    const bool known = GetProcessMemoryInfo(
        GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&used), sizeof used);
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) && known) {
        const std::uint64_t limit = job.ProcessMemoryLimit;
        room = std::min<std::uint64_t>(room,
                                       limit > used.PrivateUsage ? limit - used.PrivateUsage : 0);
    }
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
        const std::uint64_t limit = job.JobMemoryLimit;
        // Of the whole job only the peak is told: the careful figure.
        const std::uint64_t peak = job.PeakJobMemoryUsed;
        room = std::min<std::uint64_t>(room, limit > peak ? limit - peak : 0);
    }
    return room;
}

} // namespace

// The physical memory available, what the commit limit and the address space
// still leave, and what a job object allows.
std::uint64_t systemRoom()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return jobRoom();
    return std::min({std::uint64_t(status.ullAvailPhys), std::uint64_t(status.ullAvailPageFile),
                     std::uint64_t(status.ullAvailVirtual), jobRoom()});
}

} // namespace MemoryLimit

/*
 * Works out how many bytes one query result may take up. On Linux three probes read the system's
 * available memory, the control group's allowance and the process's own limits; a probe that
 * learns nothing answers `unknown`, and forResult() halves the smallest answer. MemoryCeiling
 * starts from a fixed limit or a small one and turns to forResult() only when a result outgrows
 * the small one, which puts off the probes' file reads.
 */
#include "memorylimit.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace MemoryLimit {

namespace {

// The largest value stands for no answer, so that std::min drops it without a special case.
constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint64_t number(const QByteArray &text)
{
    bool ok = false;
    const std::uint64_t value = text.trimmed().toULongLong(&ok);
    return ok ? value : unknown;
}

#ifdef Q_OS_LINUX

// MemAvailable: what can be had without swapping, page cache included.
std::uint64_t availableMemory()
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/meminfo")).split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return number(line.mid(13).chopped(3)) * 1024; // "... kB"
    }
    return unknown;
}

// What the process's memory control group may still use (cgroup v2 and v1).
std::uint64_t groupRoom()
{
    std::uint64_t room = unknown;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() != 3)
            continue;
        QString folder;
        QString limitFile;
        QString usageFile;
        // A v2 line reads "0::/path"; a v1 line names its controllers, as in "4:memory:/path".
        // Where both are present, the tighter one counts.
        if (parts[0] == "0" && parts[1].isEmpty()) {
            folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(parts[2]);
            limitFile = QStringLiteral("/memory.max");
            usageFile = QStringLiteral("/memory.current");
        } else if (parts[1].split(',').contains("memory")) {
            folder = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromUtf8(parts[2]);
            limitFile = QStringLiteral("/memory.limit_in_bytes");
            usageFile = QStringLiteral("/memory.usage_in_bytes");
        } else {
            continue;
        }
        const std::uint64_t limit = number(readFile(folder + limitFile)); // "max": no limit
        const std::uint64_t usage = number(readFile(folder + usageFile));
        // A group that lacks either figure sets no bound; one already over its limit leaves 0,
        // where the subtraction would wrap round.
        if (limit != unknown && usage != unknown)
            room = std::min(room, limit > usage ? limit - usage : 0);
    }
    return room;
}

// What the address-space and data limits leave beside what is mapped now.
std::uint64_t rlimitRoom()
{
    const QList<QByteArray> statm = readFile(QStringLiteral("/proc/self/statm")).split(' ');
    const std::uint64_t pageSize = std::uint64_t(sysconf(_SC_PAGESIZE));
    const std::uint64_t mapped = statm.isEmpty() ? 0 : number(statm[0]) * pageSize;
    std::uint64_t room = unknown;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            room = std::min<std::uint64_t>(room,
                                           limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0);
    }
    return room;
}

#endif

} // namespace

std::size_t forResult()
{
    std::uint64_t room = unknown;
#ifdef Q_OS_LINUX
    room = std::min({availableMemory(), groupRoom(), rlimitRoom()});
#endif
    // With no answer at all 2 GiB is assumed, so a result may hold 1 GiB.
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
    // The ceiling never drops below what allows() has already granted, and m_known keeps the
    // system from being asked again while the growing result itself uses up memory.
    m_limit = std::max(MemoryLimit::forResult(), m_limit);
    m_known = true;
}

#include "memorylimit.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace MemoryLimit {

namespace {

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

} // namespace

// The least of the memory the system has available, what the process's
// control group may still use and what its address-space limit leaves.
std::uint64_t systemRoom()
{
    return std::min({availableMemory(), groupRoom(), rlimitRoom()});
}

} // namespace MemoryLimit

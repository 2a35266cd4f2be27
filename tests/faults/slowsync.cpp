// Preloaded into a process, makes each of its fsync and fdatasync calls take
// SLOW_SYNC_MS milliseconds longer: a disk that is slow to sync, the same way
// on every run.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using SyncCall = int (*)(int);

void waitAWhile()
{
    static const long ms = [] {
        const char *text = std::getenv("SLOW_SYNC_MS");
        return text ? std::atol(text) : 0L;
    }();
    timespec time = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&time, &time) != 0) {}
}

SyncCall next(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    SyncCall call = nullptr;
    std::memcpy(&call, &symbol, sizeof call);
    return call;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const SyncCall real = next("fsync");
    waitAWhile();
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const SyncCall real = next("fdatasync");
    waitAWhile();
    return real(fd);
}

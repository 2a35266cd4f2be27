#include "processlibraries.h"

#include <QDir>

#include <iterator>
#include <vector>

#include <windows.h>

#include <psapi.h>

namespace ProcessLibraries {

QStringList files()
{
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    const HANDLE self = GetCurrentProcess();
    if (!EnumProcessModules(self, modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed))
        return {};
    modules.resize(qMin<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
    QStringList files;
    for (HMODULE module : modules) {
        wchar_t path[MAX_PATH * 4];
        const DWORD size = GetModuleFileNameW(module, path, DWORD(std::size(path)));
        if (size > 0)
            files << QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)));
    }
    return files;
}

} // namespace ProcessLibraries

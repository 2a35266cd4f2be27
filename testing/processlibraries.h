#pragma once

// The libraries mapped into this process (processlibraries_unix.cpp,
// processlibraries_win.cpp): what a test checks to see that a library is
// loaded only when it is needed.

#include <QStringList>

namespace ProcessLibraries {

// The files of the libraries this process has loaded; empty when the system
// does not tell.
QStringList files();

// Whether one of them has a name that holds the text, in any case: Windows
// may name a DLL as the program that imports it spells it (LIBPQ.dll).
inline bool loaded(const QString &namePart)
{
    for (const QString &file : files()) {
        if (file.section(QLatin1Char('/'), -1).contains(namePart, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace ProcessLibraries

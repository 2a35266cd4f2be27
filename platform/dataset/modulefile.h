#pragma once

// Where the modules that programs load when they first need them are found.

#include <QString>

namespace ModuleFile {

// A program run from the build tree takes the module that the build made,
// at `builtAt`; an installed one takes `fileName` from the package's folder
// of modules, at a fixed place relative to its own.
QString path(const QString &builtAt, const QString &fileName);

} // namespace ModuleFile

/*
 * Chooses between a module's build location and its installed one by where the running program
 * lies.
 */
#include "modulefile.h"

#include <QCoreApplication>
#include <QDir>

namespace ModuleFile {

QString path(const QString &builtAt, const QString &fileName)
{
    const QString here = QCoreApplication::applicationDirPath();
    // The slash keeps a sibling folder whose name merely begins alike from matching.
    if (here.startsWith(QStringLiteral(QUORVALE_BUILD_DIR "/")))
        return builtAt;
    return QDir::cleanPath(here + QStringLiteral("/" QUORVALE_BIN_TO_MODULES "/") + fileName);
}

} // namespace ModuleFile

// quorvale-launch: starts Quorvale from the Start menu, as the launcher does
// on Linux. The program opens winsys.dll in the current directory, so it runs
// in the user's own data folder, %LOCALAPPDATA%\quorvale, which gets a copy of
// the installed default database the first time. Beside it stays a read-only
// copy of the default it came from, winsys.dll.base: when a newer default is
// installed, its data is merged into the user's copy, keeping the user's own
// changes, before the program starts.

#include "merge.h"
#include "mergefiles.h"
#include "replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Copied under a temporary name and renamed into place when whole, so that a
// launcher started at the same moment never opens a half-written file. A
// file already at the place is replaced only when asked.
bool placeCopy(const QString &from, const QString &to, bool replace, bool readOnly)
{
    UniqueFile copy(QFileInfo(to).dir().filePath(QStringLiteral(".winsys.dll.XXXXXX")));
    if (CodeDb::Merging::copyDefault(from, &copy))
        return false;
    if (!readOnly)
        QFile::setPermissions(copy.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (replace ? !replaceFile(copy.fileName(), to).isEmpty() : !QFile::rename(copy.fileName(), to))
        return false;
    copy.setAutoRemove(false);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    const QString installed
        = QDir::cleanPath(here + QStringLiteral("/" QUORVALE_BIN_TO_DATA "/winsys.dll"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/quorvale");
    QDir().mkpath(folder);
    const QString user = folder + QStringLiteral("/winsys.dll");

    if (!QFileInfo::exists(user)) {
        // The base goes first: a copy without its base is never merged, while
        // a base without a copy is simply made again here next time.
        placeCopy(installed, CodeDb::basePath(user), true, true);
        placeCopy(installed, user, false, false);
    } else {
        // Does nothing unless the installed default is newer than the base.
        // When it cannot merge, it leaves the file as it was, and the next
        // start tries again; the program starts either way.
        CodeDb::MergeReport report;
        if (Error error = CodeDb::mergeNewEdition(installed, user, &report))
            qWarning("quorvale-launch: %s", qUtf8Printable(error.message()));
    }
    const bool started = QProcess::startDetached(here + QStringLiteral("/quorvale.exe"),
                                                 application.arguments().mid(1), folder);
    return started ? 0 : 1;
}

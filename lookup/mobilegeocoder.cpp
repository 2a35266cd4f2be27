/*
 * Asks the geocoder module for a number's place, loading the module at the first call. describe()
 * gets the function pointer from module(), which keeps it for the rest of the run.
 */
#include "mobilegeocoder.h"

#include <QCoreApplication>
#include <QLibrary>

namespace MobileGeocoder {

namespace {

using Describe = int (*)(const char *number, char *out, int size);

// Beside the installed program at a fixed relative place; a program run from
// the build tree takes the module the build made.
QString modulePath()
{
    const QString here = QCoreApplication::applicationDirPath();
    // The slash keeps a folder whose name merely begins like the build folder's from matching.
    if (here.startsWith(QStringLiteral(QUORVALE_BUILD_DIR "/")))
        return QStringLiteral(QUORVALE_GEOCODER_BUILD_FILE);
    return here + QStringLiteral("/" QUORVALE_BIN_TO_MODULES "/" QUORVALE_GEOCODER_FILE_NAME);
}

struct Module
{
    Describe describe = nullptr;
    QString error;
};

const Module &module()
{
    // The initialiser runs once, so a failed load is remembered and not tried again. Destroying
    // the QLibrary object does not unload the library, so the pointer stays valid.
    static const Module loaded = [] {
        Module module;
        QLibrary library(modulePath());
        module.describe = reinterpret_cast<Describe>(library.resolve("quorvale_describe_number"));
        if (!module.describe)
            module.error = library.errorString();
        return module;
    }();
    return loaded;
}

} // namespace

Error describe(const QString &number, QString *description)
{
    const Module &geocoder = module();
    if (!geocoder.describe)
        return Error::failure(QStringLiteral("号码归属地数据无法载入: %1").arg(geocoder.error));
    char out[256];
    const int placed = geocoder.describe(number.toUtf8().constData(), out, int(sizeof out));
    if (placed <= 0)
        return Error::failure(Error::InvalidValue, QStringLiteral("不是有效的电话号码"));
    *description = QString::fromUtf8(out);
    return {};
}

} // namespace MobileGeocoder

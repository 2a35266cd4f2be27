/*
 * Answers where a phone number belongs by calling a C function in a separately loaded module,
 * which the first question loads and later ones reuse.
 */
#include "mobilegeocoder.h"

#include "modulefile.h"

#include <QLibrary>

namespace MobileGeocoder {

namespace {

using Describe = int (*)(const char *number, char *out, int size);

struct Module
{
    Describe describe = nullptr;
    QString error;
};

const Module &module()
{
    // The static is initialised once, even when threads race here, so a failed load is remembered
    // too and not tried again.
    static const Module loaded = [] {
        Module module;
        QLibrary library(ModuleFile::path(QStringLiteral(QUORVALE_GEOCODER_BUILD_FILE),
                                          QStringLiteral(QUORVALE_GEOCODER_FILE_NAME)));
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
    // Zero counts as a refusal along with negative results, so the buffer is read only after a
    // positive one.
    if (placed <= 0)
        return Error::failure(Error::InvalidValue, QStringLiteral("不是有效的电话号码"));
    *description = QString::fromUtf8(out);
    return {};
}

} // namespace MobileGeocoder

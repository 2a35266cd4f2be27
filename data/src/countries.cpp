/*
 * Walks ICU's list of territories, keeps those whose containing continent is one of the two M49
 * codes, and turns each into a Country with a Chinese name from ICU and a dialling prefix from
 * libphonenumber. displayCountry supplies the name, and its failure ends the whole run. The
 * listing reports through a status variable that is checked after the loop, and the sort comes
 * last.
 */
#include "countries.h"

#include <QList>
#include <QPair>

#include <phonenumbers/phonenumberutil.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/uregion.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

namespace DefaultDb {

namespace {

// UN M49 continents that the database covers, with the 省市名 their rows carry.
const QList<QPair<const char *, QString>> continents = {
    {"002", QStringLiteral("非洲")},
    {"019", QStringLiteral("美洲")},
};

Error displayCountry(const char *region, QString *name)
{
    // "und" is the undetermined language, so EG is looked up as und_EG and only its country part
    // matters.
    const std::string locale = std::string("und_") + region;
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.c_str(), "zh", buffer, 128, &status);
    // A name too long for the buffer sets a failing status, so length never exceeds the 128 units
    // held when the name is copied.
    if (U_FAILURE(status) || length <= 0)
        return Error::failure(
            QStringLiteral("ICU has no Chinese name for region %1").arg(QLatin1String(region)));
    *name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
    return {};
}

struct CloseEnumeration
{
    void operator()(UEnumeration *enumeration) const { uenum_close(enumeration); }
};

} // namespace

Error readCountries(std::vector<Country> *countries)
{
    const auto *phone = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    countries->clear();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UEnumeration, CloseEnumeration> all(
        uregion_getAvailable(URGN_TERRITORY, &status));
    const char *region = nullptr;
    // uenum_next returns null both at the end of the list and on an error; the status tested after
    // the loop tells them apart.
    while (U_SUCCESS(status) && (region = uenum_next(all.get(), nullptr, &status))) {
        UErrorCode lookup = U_ZERO_ERROR;
        const URegion *territory = uregion_getRegionFromCode(region, &lookup);
        const URegion *continent = U_SUCCESS(lookup)
            ? uregion_getContainingRegionOfType(territory, URGN_CONTINENT)
            : nullptr;
        if (!continent)
            continue;
        for (const auto &wanted : continents) {
            if (std::string(uregion_getRegionCode(continent)) != wanted.first)
                continue;
            // Regions without a calling code of their own cannot be dialled, so they have no row.
            const int callingCode = phone->GetCountryCodeForRegion(region);
            if (callingCode == 0)
                continue;
            // Calling code 20 becomes 0020. The name stays empty until displayCountry fills it in.
            Country country{wanted.second, QLatin1String(region), QString(),
                            QStringLiteral("00%1").arg(callingCode)};
            if (Error error = displayCountry(region, &country.name))
                return error;
            countries->push_back(country);
        }
    }
    if (U_FAILURE(status))
        return Error::failure(
            QStringLiteral("cannot list ICU regions: %1").arg(QLatin1String(u_errorName(status))));
    std::sort(countries->begin(), countries->end(), [](const Country &a, const Country &b) {
        return std::tie(a.continent, a.region) < std::tie(b.continent, b.region);
    });
    return {};
}

} // namespace DefaultDb

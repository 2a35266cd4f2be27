// The offline geocoder of libphonenumber, in a module of its own: its data
// is compiled into the library as tables that cost a noticeable part of a
// second to load, so the program loads it only when a number is first placed
// (see mobilegeocoder.h), never at start.

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <unicode/locid.h>

#include <cstring>
#include <string>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
using i18n::phonenumbers::PhoneNumberUtil;

// Writes the Chinese name of the place the number (digits, with + and the
// calling code, or as dialled in mainland China) was issued in, UTF-8 and
// terminated, into `out`. Returns 1 when the number was placed, 0 when it is
// no valid number, -1 when the name does not fit.
extern "C" __attribute__((visibility("default"))) int quorvale_describe_number(const char *number,
                                                                               char *out, int size)
{
    static PhoneNumberOfflineGeocoder geocoder;
    PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    if (util->Parse(number, "CN", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR
        || !util->IsValidNumber(parsed))
        return 0;
    const std::string description = geocoder.GetDescriptionForNumber(parsed, icu::Locale("zh"));
    if (description.size() + 1 > std::size_t(size))
        return -1;
    std::memcpy(out, description.c_str(), description.size() + 1);
    return 1;
}

#pragma once

#include "error.h"

#include <QString>

// Where a mobile number was issued, as libphonenumber's offline geocoder says
// (江苏省连云港市, 新疆吐鲁番地区, or only 中国). The geocoder lives in a module that
// is loaded at the first question, so that it costs the program's start nothing.
namespace MobileGeocoder {

// The geocoder's Chinese name for the number's place, empty when it knows
// none; fails when the number is no valid number or the module cannot be
// loaded.
Error describe(const QString &number, QString *description);

} // namespace MobileGeocoder

#pragma once

#include "error.h"

#include <QString>

#include <vector>

// The countries and territories of Africa and the Americas that can be dialled: their
// Chinese names and continents from ICU, their calling codes from libphonenumber.
namespace DefaultDb {

struct Country
{
    QString continent; // the 省市名 of its row: 非洲 or 美洲
    QString region;    // ISO region code
    QString name;
    QString areaCode; // 00 and the calling code, as dialled from the mainland
};

// By continent, then by region code.
Error readCountries(std::vector<Country> *countries);

} // namespace DefaultDb

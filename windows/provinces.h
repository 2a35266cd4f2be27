#pragma once

#include "regions.h"

// The texts of the province tree's nodes. The blanks after 安徽 belong to its
// text: they widen its label and are looked up too (exact lookups ignore
// trailing blanks, so it still finds the 安徽 rows).
inline QStringList provinceNodeTexts()
{
    QStringList texts = regionNames();
    texts[1] += QString(16, QLatin1Char(' '));
    return texts;
}

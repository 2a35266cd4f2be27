#pragma once

#include "divisions.h"

#include <QHash>
#include <QString>

// The unit of the 2024 division list that a mobile-number list means by a place's
// name: libphonenumber writes 江苏省连云港市, 新疆吐鲁番地区 or 广西钦州市, the block list
// 江苏 连云港 or 四川 凉山, and both still use a few names of places renamed since.
class MobilePlaces
{
public:
    explicit MobilePlaces(const DefaultDb::Units &units);

    // An old prefecture's name (襄樊市) and today's unit for it, from the list of
    // renamed places.
    void addRenamed(const QString &oldName, const QString &unitCode);

    // The division code of the municipality, prefecture or province-direct county
    // that the text names, empty when it names none (or a province alone).
    QString unitOf(const QString &description) const;

    // How the program's table writes the unit: 江苏省连云港市, 北京市, 湖北省仙桃市.
    QString placeName(const QString &code) const;

private:
    QString provinceAt(const QString &text, qsizetype *used) const;
    QString cityOf(const QString &province, const QString &rest) const;

    const DefaultDb::Units &m_units;
    QHash<QString, QString> m_renamed; // old name → unit code
};

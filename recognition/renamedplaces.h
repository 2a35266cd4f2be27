#pragma once

#include <QList>
#include <QString>

// Places renamed or merged since 2002 whose old names addresses still carry
// (襄樊市, 宜宾县, 大同市's 城区), from the table the data build writes from the
// renamed-places list and our facts, compiled into the program.
struct RenamedPlace
{
    QString oldName;   // 襄樊市
    QString oldParent; // the place above it then: 湖北省
    QString newName;   // today's 地区名称: 襄阳市
    QString newParent; // today's 所属地区: 湖北省
};

namespace RenamedPlaces {

QList<RenamedPlace> all();

} // namespace RenamedPlaces

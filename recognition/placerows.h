#pragma once

#include "error.h"

#include <QList>
#include <QString>
#include <QStringList>

class TADOConnection;

// One row of the code table as the recogniser and its answers use it: the
// columns it reads, as stored (a column the table lacks is empty).
struct PlaceRow
{
    QString areaName;     // 地区名称
    QString province;     // 省市名
    QString parentName;   // 所属地区
    QString postalCode;   // 邮政编码
    QString areaCode;     // 电话区号
    QString divisionCode; // 区划代码

    bool operator==(const PlaceRow &other) const
    {
        return areaName == other.areaName && province == other.province
            && parentName == other.parentName && postalCode == other.postalCode
            && areaCode == other.areaCode && divisionCode == other.divisionCode;
    }
};

namespace PlaceRows {

// The columns that answers show, in the order they show them.
QStringList columnNames();
// The row's value of one of those columns.
QString value(const PlaceRow &row, int column);

// Every row of table abcd, in table order, read through the connection (which
// is opened if it is not).
Error read(TADOConnection &connection, QList<PlaceRow> *rows);

} // namespace PlaceRows

#pragma once

#include <QStringList>

// The places that the code table's 省市名 names: 34 province-level units of
// China and two continents, in the order the province tree shows them. The
// default database uses exactly these, so that every tree node lists its rows.
inline QStringList regionNames()
{
    return {
        QStringLiteral("北京"),   QStringLiteral("安徽"), QStringLiteral("澳门"),
        QStringLiteral("福建"),   QStringLiteral("甘肃"), QStringLiteral("广东"),
        QStringLiteral("广西"),   QStringLiteral("贵州"), QStringLiteral("海南"),
        QStringLiteral("河北"),   QStringLiteral("河南"), QStringLiteral("黑龙江"),
        QStringLiteral("湖北"),   QStringLiteral("湖南"), QStringLiteral("吉林"),
        QStringLiteral("江苏"),   QStringLiteral("江西"), QStringLiteral("辽宁"),
        QStringLiteral("内蒙古"), QStringLiteral("宁夏"), QStringLiteral("青海"),
        QStringLiteral("山东"),   QStringLiteral("山西"), QStringLiteral("陕西"),
        QStringLiteral("上海"),   QStringLiteral("四川"), QStringLiteral("台湾"),
        QStringLiteral("天津"),   QStringLiteral("西藏"), QStringLiteral("香港"),
        QStringLiteral("新疆"),   QStringLiteral("云南"), QStringLiteral("浙江"),
        QStringLiteral("重庆"),   QStringLiteral("非洲"), QStringLiteral("美洲"),
    };
}

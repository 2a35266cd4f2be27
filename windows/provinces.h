#pragma once

#include <QStringList>

// The places of the province tree, in the order it shows them. The blanks
// after 安徽 belong to its text: they widen its label and are looked up too.
inline QStringList provinceNodeTexts()
{
    return {
        QStringLiteral("北京"), QStringLiteral("安徽                "), QStringLiteral("澳门"),
        QStringLiteral("福建"), QStringLiteral("甘肃"), QStringLiteral("广东"), QStringLiteral("广西"),
        QStringLiteral("贵州"), QStringLiteral("海南"), QStringLiteral("河北"), QStringLiteral("河南"),
        QStringLiteral("黑龙江"), QStringLiteral("湖北"), QStringLiteral("湖南"), QStringLiteral("吉林"),
        QStringLiteral("江苏"), QStringLiteral("江西"), QStringLiteral("辽宁"), QStringLiteral("内蒙古"),
        QStringLiteral("宁夏"), QStringLiteral("青海"), QStringLiteral("山东"), QStringLiteral("山西"),
        QStringLiteral("陕西"), QStringLiteral("上海"), QStringLiteral("四川"), QStringLiteral("台湾"),
        QStringLiteral("天津"), QStringLiteral("西藏"), QStringLiteral("香港"), QStringLiteral("新疆"),
        QStringLiteral("云南"), QStringLiteral("浙江"), QStringLiteral("重庆"), QStringLiteral("非洲"),
        QStringLiteral("美洲"),
    };
}

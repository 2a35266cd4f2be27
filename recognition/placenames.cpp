#include "placenames.h"

namespace PlaceNames {

namespace {

// The suffixes that name a unit's kind, as the national division list and
// Taiwan's postal list write them; the longer of two that end alike first.
const QStringList &unitSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("特别行政区"), QStringLiteral("自治区"), QStringLiteral("自治州"),
        QStringLiteral("自治县"),     QStringLiteral("自治旗"), QStringLiteral("联合旗"),
        QStringLiteral("地区"),       QStringLiteral("林区"),   QStringLiteral("特区"),
        QStringLiteral("新区"),       QStringLiteral("省"),     QStringLiteral("市"),
        QStringLiteral("盟"),         QStringLiteral("县"),     QStringLiteral("区"),
        QStringLiteral("旗"),         QStringLiteral("乡"),     QStringLiteral("镇"),
    };
    return suffixes;
}

// The suffixes after which the name may end in ethnic names (宁夏回族自治区).
bool isAutonomous(const QString &suffix)
{
    return suffix.startsWith(QStringLiteral("自治"));
}

// The ethnic groups that autonomous units of China are named after (the list
// of the State Ethnic Affairs Commission, as far as a unit carries the name),
// and 各族 for the units of several groups (隆林各族自治县).
const QStringList &ethnicNames()
{
    static const QStringList names = {
        QStringLiteral("维吾尔"),   QStringLiteral("蒙古"),   QStringLiteral("哈萨克"),
        QStringLiteral("柯尔克孜"), QStringLiteral("达斡尔"), QStringLiteral("鄂温克"),
        QStringLiteral("鄂伦春"),   QStringLiteral("朝鲜"),   QStringLiteral("土家"),
        QStringLiteral("布依"),     QStringLiteral("哈尼"),   QStringLiteral("景颇"),
        QStringLiteral("傈僳"),     QStringLiteral("仡佬"),   QStringLiteral("毛南"),
        QStringLiteral("仫佬"),     QStringLiteral("纳西"),   QStringLiteral("普米"),
        QStringLiteral("独龙"),     QStringLiteral("拉祜"),   QStringLiteral("布朗"),
        QStringLiteral("撒拉"),     QStringLiteral("东乡"),   QStringLiteral("保安"),
        QStringLiteral("裕固"),     QStringLiteral("锡伯"),   QStringLiteral("塔吉克"),
        QStringLiteral("壮"),       QStringLiteral("回"),     QStringLiteral("藏"),
        QStringLiteral("苗"),       QStringLiteral("彝"),     QStringLiteral("侗"),
        QStringLiteral("瑶"),       QStringLiteral("白"),     QStringLiteral("傣"),
        QStringLiteral("黎"),       QStringLiteral("满"),     QStringLiteral("羌"),
        QStringLiteral("佤"),       QStringLiteral("水"),     QStringLiteral("土"),
        QStringLiteral("畲"),       QStringLiteral("怒"),     QStringLiteral("各"),
    };
    return names;
}

// The ethnic name that ends `text`, with its 族 if written; empty when none.
// A one-character name counts only with 族: 西藏 is not 西 and 藏.
QString trailingEthnicName(const QString &text)
{
    const QChar zu(u'族');
    for (const QString &name : ethnicNames()) {
        const QString withZu = name + zu;
        if (text.endsWith(withZu))
            return withZu;
        if (name.size() > 1 && text.endsWith(name))
            return name;
    }
    return {};
}

constexpr int shortestForm = 2;

// The suffix of the name, empty when it has none of the table's.
QString unitSuffix(const QString &name)
{
    for (const QString &suffix : unitSuffixes()) {
        if (name.endsWith(suffix))
            return suffix;
    }
    return {};
}

} // namespace

QStringList shortForms(const QString &name)
{
    const QString suffix = unitSuffix(name);
    if (suffix.isEmpty())
        return {};
    QStringList forms;
    QString stem = name.chopped(suffix.size());
    if (stem.size() >= shortestForm)
        forms << stem;
    if (isAutonomous(suffix)) {
        for (QString ethnic = trailingEthnicName(stem);
             !ethnic.isEmpty() && stem.size() - ethnic.size() >= shortestForm;
             ethnic = trailingEthnicName(stem)) {
            stem.chop(ethnic.size());
            forms << stem;
        }
    }
    return forms;
}

bool shortFormStandsAlone(const QString &name)
{
    static const QStringList aboveCounty = {
        QStringLiteral("特别行政区"), QStringLiteral("自治区"), QStringLiteral("自治州"),
        QStringLiteral("地区"),       QStringLiteral("省"),     QStringLiteral("市"),
        QStringLiteral("盟"),
    };
    return aboveCounty.contains(unitSuffix(name));
}

bool isGeneric(const QString &name)
{
    if (!name.endsWith(QChar(u'区')))
        return false;
    const qsizetype stem = name.size() - 1;
    return stem == 1 || (stem == 2 && name.startsWith(QChar(u'市')));
}

bool isTownPart(const QString &name)
{
    static const QString directions = QStringLiteral("东西南北中");
    static const QStringList words
        = {QStringLiteral("新城"), QStringLiteral("古城"), QStringLiteral("老城"),
           QStringLiteral("城关"), QStringLiteral("城厢")};
    if (name.size() != 3 || !name.endsWith(QChar(u'区')))
        return false;
    const QString stem = name.left(2);
    return words.contains(stem) || (stem[0] == QChar(u'城') && directions.contains(stem[1]))
        || (stem[1] == QChar(u'城') && directions.contains(stem[0]));
}

} // namespace PlaceNames

#include "mobileplaces.h"

#include "regions.h"

namespace {

bool isMunicipality(const QString &name)
{
    return name.endsWith(QChar(u'市'));
}

// The name without the suffix of its kind, for matching a shortened one.
QString stemOf(QString name)
{
    for (const QString &suffix :
         {QStringLiteral("自治州"), QStringLiteral("地区"), QStringLiteral("市"),
          QStringLiteral("盟"), QStringLiteral("县"), QStringLiteral("林区")}) {
        if (name.endsWith(suffix) && name.size() - suffix.size() >= 2)
            return name.chopped(suffix.size());
    }
    return name;
}

} // namespace

MobilePlaces::MobilePlaces(const DefaultDb::Units &units)
    : m_units(units)
{
}

void MobilePlaces::addRenamed(const QString &oldName, const QString &unitCode)
{
    m_renamed.insert(oldName, unitCode);
    m_renamed.insert(stemOf(oldName), unitCode);
}

// The province-level unit whose full or short name starts the text.
QString MobilePlaces::provinceAt(const QString &text, qsizetype *used) const
{
    for (auto it = m_units.cbegin(); it != m_units.cend(); ++it) {
        if (it->level != DefaultDb::Level::Province)
            continue;
        if (text.startsWith(it->name)) {
            *used = it->name.size();
            return it->code;
        }
        for (const QString &region : regionNames()) {
            if (it->name.startsWith(region) && text.startsWith(region)) {
                *used = region.size();
                return it->code;
            }
        }
    }
    return {};
}

// A prefecture-level unit of the province whose name or stem the rest of the
// text is; else a county-level one directly under the province (仙桃市), a
// renamed prefecture (襄樊), or another county-level one (万州 of 重庆, 莱芜, now a
// district of 济南).
QString MobilePlaces::cityOf(const QString &province, const QString &rest) const
{
    const QString stem = stemOf(rest);
    QString direct;
    QString county;
    for (auto it = m_units.cbegin(); it != m_units.cend(); ++it) {
        const DefaultDb::Unit &unit = *it;
        if (DefaultDb::provinceOf(unit.code) != province || unit.code == province
            || !(unit.name == rest || unit.name.startsWith(stem)))
            continue;
        if (unit.level == DefaultDb::Level::Prefecture)
            return unit.code;
        QString &found = DefaultDb::isProvinceDirect(unit.code) ? direct : county;
        if (found.isEmpty())
            found = unit.code;
    }
    if (!direct.isEmpty())
        return direct;
    const QString renamed = m_renamed.value(rest, m_renamed.value(stem));
    if (DefaultDb::provinceOf(renamed) == province)
        return renamed;
    return county;
}

QString MobilePlaces::unitOf(const QString &description) const
{
    QString text = description;
    text.remove(QChar(u' '));
    qsizetype used = 0;
    const QString province = provinceAt(text, &used);
    if (province.isEmpty())
        return {};
    const QString provinceName = m_units.value(province).name;
    QString rest = text.mid(used);
    // 北京 北京, 北京市: the municipality itself.
    if (isMunicipality(provinceName) && (rest.isEmpty() || provinceName.startsWith(stemOf(rest))))
        return province;
    if (rest.isEmpty())
        return {};
    return cityOf(province, rest);
}

QString MobilePlaces::placeName(const QString &code) const
{
    const QString province = DefaultDb::provinceOf(code);
    const QString provinceName = m_units.value(province).name;
    if (code == province)
        return provinceName;
    return provinceName + m_units.value(code).name;
}

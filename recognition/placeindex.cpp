#include "placeindex.h"

#include <QHash>
#include <QPair>

namespace {

// A parent's parent at most three times over, so that a table whose rows name
// each other as parents still ends.
constexpr int deepestChain = 3;

} // namespace

PlaceIndex::PlaceIndex(const QList<PlaceRow> &rows)
    : m_rows(rows)
{
    QHash<QPair<QString, QString>, int> byName; // (省市名, 地区名称): the first such row
    for (int i = 0; i < m_rows.size(); ++i) {
        const QPair<QString, QString> key{m_rows[i].province.trimmed(),
                                          m_rows[i].areaName.trimmed()};
        if (!byName.contains(key))
            byName.insert(key, i);
    }
    m_ancestors.resize(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        for (int row = i; m_ancestors[i].size() < deepestChain;) {
            const int parent = byName.value(
                {m_rows[row].province.trimmed(), m_rows[row].parentName.trimmed()}, -1);
            if (parent < 0 || parent == i || m_ancestors[i].contains(parent))
                break;
            m_ancestors[i] << parent;
            row = parent;
        }
    }
}

bool PlaceIndex::isProvinceAlone(int row) const
{
    const QString name = m_rows[row].areaName.trimmed();
    return m_ancestors[row].isEmpty()
        && (name.endsWith(QChar(u'省')) || name.endsWith(QStringLiteral("自治区")));
}

bool PlaceIndex::isCountyLevel(int row) const
{
    const QString name = m_rows[row].areaName.trimmed();
    const bool districtSuffix = name.endsWith(QChar(u'区'))
        && !name.endsWith(QStringLiteral("地区")) && !name.endsWith(QStringLiteral("自治区"))
        && !name.endsWith(QStringLiteral("特别行政区"));
    // Division codes xx90xx: the county-level units directly under a province.
    const bool provinceDirect = m_rows[row].divisionCode.trimmed().mid(2, 2) == QLatin1String("90");
    return districtSuffix || name.endsWith(QChar(u'县')) || name.endsWith(QChar(u'旗'))
        || m_ancestors[row].size() >= 2 || provinceDirect;
}

#include "recogniser.h"

#include "dialnumbers.h"
#include "mobileblocks.h"
#include "placenames.h"

#include <algorithm>

QString Recognition::label() const
{
    switch (kind) {
    case Address:
        return QStringLiteral("地址");
    case Landline:
        return QStringLiteral("固定电话");
    case Mobile:
        return QStringLiteral("手机");
    case AbroadNumber:
        return QStringLiteral("境外电话");
    case AreaCode:
        return QStringLiteral("电话区号");
    case PostalCode:
        return QStringLiteral("邮政编码");
    case NearPostalCode:
        return QStringLiteral("邮编相近");
    case DivisionCode:
        return QStringLiteral("区划代码");
    case Nothing:
        break;
    }
    return QStringLiteral("未识别");
}

namespace {

// A row's parents are found by name within its province; a parent's parent
// at most three times over, so that a table whose rows name each other as
// parents still ends.
constexpr int deepestChain = 3;
constexpr int shortestName = 2;
constexpr int postalCodeLength = 6;
constexpr int nearestPrefix = 5;
constexpr int widestPrefix = 4;   // the first four digits: one delivery area
constexpr int shortestNumber = 6; // shorter digit runs are house numbers, unless a code
constexpr int longestAbroadCode = 8;
constexpr int longestAreaCode = 5;
constexpr int shortestSubscriber = 7;
constexpr int longestSubscriber = 8;
constexpr int mobileLength = 11;

Recognition nothing(const QString &note)
{
    Recognition recognition;
    recognition.note = note;
    return recognition;
}

// Whether a name at `end` is a street's rather than a place's: 上海路, 中山北路,
// 南京东路, 解放一路, 人民大道.
bool streetFollows(const QString &text, qsizetype end)
{
    static const QString directions = QStringLiteral("东西南北中");
    static const QString ordinals = QStringLiteral("一二三四五六七八九十");
    static const QStringList streetWords = {
        QStringLiteral("路"), QStringLiteral("街"), QStringLiteral("大街"), QStringLiteral("大道"),
        QStringLiteral("道"), QStringLiteral("巷"), QStringLiteral("弄"),   QStringLiteral("胡同"),
    };
    qsizetype at = end;
    if (at < text.size() && directions.contains(text[at]))
        ++at;
    if (at < text.size() && ordinals.contains(text[at]))
        ++at;
    const QStringView rest = QStringView(text).mid(at);
    return std::any_of(streetWords.cbegin(), streetWords.cend(),
                       [&](const QString &word) { return rest.startsWith(word); });
}

} // namespace

struct Recogniser::Found
{
    qsizetype start;
    qsizetype end;
    QList<NameUse> uses;
    bool street;

    bool within(const Found &other) const
    {
        return other.start <= start && end <= other.end && other.end - other.start > end - start;
    }
};

namespace {

QStringList areaNames(const QList<PlaceRow> &rows)
{
    QStringList names;
    names.reserve(rows.size());
    for (const PlaceRow &row : rows)
        names << row.areaName;
    return names;
}

} // namespace

Recogniser::Recogniser(const QList<PlaceRow> &rows)
    : m_rows(rows)
    , m_script(areaNames(rows))
{
    QHash<QPair<QString, QString>, int> byName; // (省市名, 地区名称): the first such row
    for (int i = 0; i < m_rows.size(); ++i) {
        const PlaceRow &row = m_rows[i];
        const QString name = row.areaName.trimmed();
        const QPair<QString, QString> key{row.province.trimmed(), name};
        if (!byName.contains(key))
            byName.insert(key, i);
        if (name.size() >= shortestName) {
            m_names[name] << NameUse{i, true};
            for (const QString &form : PlaceNames::shortForms(name))
                m_names[form] << NameUse{i, false};
        }
        if (const QString code = row.areaCode.trimmed(); !code.isEmpty())
            m_byAreaCode[code] << i;
        if (const QString code = row.postalCode.trimmed(); !code.isEmpty())
            m_byPostalCode[code] << i;
        if (const QString code = row.divisionCode.trimmed(); !code.isEmpty())
            m_byDivisionCode[code] << i;
    }
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        m_longestName = std::max(m_longestName, int(it.key().size()));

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

Recognition Recogniser::recognise(const QString &text) const
{
    if (text.size() > maxTextLength)
        return nothing(QStringLiteral("文本太长 (超过 %1 字)").arg(maxTextLength));
    // Full-width digits, letters and brackets become ASCII, traditional
    // characters simplified ones.
    const QString normal = m_script.convert(text.normalized(QString::NormalizationForm_KC));
    Recognition found = address(normal);
    if (found.kind != Recognition::Nothing)
        return found;
    Recognition firstMiss = nothing(QStringLiteral("没有地名、电话号码或邮政编码"));
    bool missed = false;
    for (const QString &digits : DialNumbers::find(normal)) {
        if (digits.size() < shortestNumber && !digits.startsWith(QLatin1Char('0')))
            continue;
        found = digits.size() == postalCodeLength ? code(digits) : number(digits);
        if (found.kind != Recognition::Nothing)
            return found;
        if (!missed)
            firstMiss = found;
        missed = true;
    }
    return firstMiss;
}

QList<Recogniser::Found> Recogniser::namesIn(const QString &text) const
{
    QList<Found> found;
    for (qsizetype start = 0; start + shortestName <= text.size(); ++start) {
        const qsizetype longest = std::min<qsizetype>(m_longestName, text.size() - start);
        for (qsizetype length = longest; length >= shortestName; --length) {
            const QString name = QString::fromRawData(text.constData() + start, length);
            const auto it = m_names.constFind(name);
            if (it != m_names.cend())
                found << Found{start, start + length, *it, streetFollows(text, start + length)};
        }
    }
    // A name inside a longer one is part of it: 海南 in 海南藏族自治州, 朝阳 in 朝阳区.
    QList<Found> whole;
    for (const Found &name : found) {
        if (std::none_of(found.cbegin(), found.cend(),
                         [&](const Found &other) { return name.within(other); }))
            whole << name;
    }
    // A street named after a place names it only where nothing else is named.
    if (std::any_of(whole.cbegin(), whole.cend(), [](const Found &name) { return !name.street; }))
        whole.removeIf([](const Found &name) { return name.street; });
    return whole;
}

Recognition Recogniser::address(const QString &text) const
{
    const QList<Found> found = namesIn(text);
    struct Candidate
    {
        bool fullName = false;
        bool backed = false; // another name in the text is a place above it
        int support = 0;
    };
    QHash<int, Candidate> candidates;
    for (const Found &name : found) {
        for (const NameUse &use : name.uses)
            candidates[use.row].fullName |= use.fullName;
    }
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const QList<int> &above = m_ancestors[it.key()];
        for (const Found &name : found) {
            bool self = false;
            bool parent = false;
            for (const NameUse &use : name.uses) {
                self |= use.row == it.key();
                parent |= above.contains(use.row);
            }
            it->support += self || parent;
            it->backed |= parent;
        }
    }
    // Higher ranks compare greater: support, then a full name, then for short
    // forms alone the higher place.
    auto rank = [&](int row, const Candidate &candidate) {
        const int height = candidate.fullName ? 0 : -int(m_ancestors[row].size());
        return std::make_tuple(candidate.support, candidate.fullName, height);
    };
    QList<int> best;
    std::tuple<int, bool, int> bestRank{0, false, 0};
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const bool eligible = it->fullName || it->backed
            || PlaceNames::shortFormStandsAlone(m_rows[it.key()].areaName.trimmed());
        if (!eligible)
            continue;
        const auto itsRank = rank(it.key(), *it);
        if (best.isEmpty() || itsRank > bestRank) {
            best = {it.key()};
            bestRank = itsRank;
        } else if (itsRank == bestRank) {
            best << it.key();
        }
    }
    QList<int> deepest;
    for (int row : best) {
        if (std::none_of(best.cbegin(), best.cend(),
                         [&](int other) { return m_ancestors[other].contains(row); }))
            deepest << row;
    }
    if (deepest.isEmpty())
        return nothing(QStringLiteral("没有地名、电话号码或邮政编码"));
    std::sort(deepest.begin(), deepest.end());
    return rowsOf(Recognition::Address, deepest);
}

Recognition Recogniser::number(const QString &digits) const
{
    const QString mainland = QStringLiteral("0086");
    if (digits.startsWith(mainland) && digits.size() > mainland.size()) {
        const QString national = digits.mid(mainland.size());
        if (national.startsWith(QLatin1Char('0')))
            return nothing(QStringLiteral("号码 %1 在 +86 之后不应以 0 开头").arg(digits));
        return national.startsWith(QLatin1Char('1')) ? mobile(national)
                                                     : number(QLatin1Char('0') + national);
    }
    if (digits.startsWith(QStringLiteral("00"))) {
        for (qsizetype length = std::min<qsizetype>(digits.size(), longestAbroadCode); length > 2;
             --length) {
            const auto it = m_byAreaCode.constFind(digits.left(length));
            if (it != m_byAreaCode.cend()) {
                return rowsOf(length == digits.size() ? Recognition::AreaCode
                                                      : Recognition::AbroadNumber,
                              *it);
            }
        }
        return nothing(QStringLiteral("表中没有号码 %1 的国家或地区代码").arg(digits));
    }
    if (digits.startsWith(QLatin1Char('1')))
        return mobile(digits);
    if (!digits.startsWith(QLatin1Char('0')))
        return nothing(QStringLiteral("号码 %1 没有区号").arg(digits));
    for (qsizetype length = std::min<qsizetype>(digits.size(), longestAreaCode); length >= 3;
         --length) {
        const auto it = m_byAreaCode.constFind(digits.left(length));
        if (it == m_byAreaCode.cend())
            continue;
        const qsizetype subscriber = digits.size() - length;
        if (subscriber == 0)
            return rowsOf(Recognition::AreaCode, *it);
        if (subscriber < shortestSubscriber || subscriber > longestSubscriber) {
            return nothing(
                QStringLiteral("号码 %1 位数不对: 区号 %2 之后应有 7 或 8 位, 这里有 %3 位")
                    .arg(digits, digits.left(length))
                    .arg(subscriber));
        }
        return rowsOf(Recognition::Landline, *it);
    }
    return nothing(QStringLiteral("表中没有号码 %1 的区号").arg(digits));
}

Recognition Recogniser::mobile(const QString &digits) const
{
    if (digits.size() != mobileLength) {
        return nothing(QStringLiteral("号码 %1 位数不对: 手机号码应有 11 位, 这里有 %2 位")
                           .arg(digits)
                           .arg(digits.size()));
    }
    const QString where = MobileBlocks::placeOf(digits);
    if (where.isEmpty())
        return nothing(QStringLiteral("手机号码 %1 归属地不详").arg(digits));
    Recognition place = address(where);
    const bool provinceAlone = std::all_of(place.rows.cbegin(), place.rows.cend(),
                                           [this](int row) { return isProvinceAlone(row); });
    if (place.kind == Recognition::Nothing || provinceAlone) {
        return nothing(
            QStringLiteral("手机号码 %1 只能定位到%2, 表中没有它所在的城市").arg(digits, where));
    }
    place.kind = Recognition::Mobile;
    place.note = where;
    return place;
}

// A province or autonomous region names no city; a municipality (北京市) and a
// special administrative region do.
bool Recogniser::isProvinceAlone(int row) const
{
    const QString name = m_rows[row].areaName.trimmed();
    return m_ancestors[row].isEmpty()
        && (name.endsWith(QChar(u'省')) || name.endsWith(QStringLiteral("自治区")));
}

Recognition Recogniser::code(const QString &digits) const
{
    if (const auto it = m_byPostalCode.constFind(digits); it != m_byPostalCode.cend())
        return rowsOf(Recognition::PostalCode, *it);
    if (const auto it = m_byDivisionCode.constFind(digits); it != m_byDivisionCode.cend())
        return rowsOf(Recognition::DivisionCode, *it);
    for (int length = nearestPrefix; length >= widestPrefix; --length) {
        const QStringView prefix = QStringView(digits).left(length);
        QList<int> near;
        for (int i = 0; i < m_rows.size(); ++i) {
            const QString postal = m_rows[i].postalCode.trimmed();
            if (postal.size() == postalCodeLength && postal.startsWith(prefix))
                near << i;
        }
        if (!near.isEmpty()) {
            Recognition found = rowsOf(Recognition::NearPostalCode, near);
            found.note = QStringLiteral("表中没有邮编 %1, 这些行的邮编与它前 %2 位相同")
                             .arg(digits)
                             .arg(length);
            return found;
        }
    }
    return nothing(
        QStringLiteral("表中没有邮编或区划代码 %1, 也没有前 4 位相同的邮编").arg(digits));
}

Recognition Recogniser::rowsOf(Recognition::Kind kind, const QList<int> &rows)
{
    Recognition recognition;
    recognition.kind = kind;
    recognition.rows = rows;
    return recognition;
}

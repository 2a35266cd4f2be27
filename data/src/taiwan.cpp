/*
 * Joins a package's two JavaScript lists, of counties and of postal districts, with a CSV table of
 * area codes into one flat list of places. Rows join the two lists by the county name as the
 * package writes it, while the CSV and the result use simplified names, so both forms are kept
 * side by side. readTaiwan() drives the rest: it opens the transliterator, loads the area codes,
 * then counties, then districts, and writes the places last. The map of area codes is shared state
 * that shrinks as codes are used; whatever remains at the end is an error.
 */
#include "taiwan.h"

#include "csv.h"
#include "facts.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <unicode/utrans.h>

#include <memory>
#include <string>

namespace DefaultDb {

namespace {

using Object = QHash<QString, QString>;

// Sets *text once the file has opened; on failure the caller's string is untouched and the error
// names the path.
Error readText(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::failure(
            QStringLiteral("%1: cannot read: %2 (run npm ci --ignore-scripts in data/)")
                .arg(path, file.errorString()));
    *text = QString::fromUtf8(file.readAll());
    return {};
}

// The package's data files are CommonJS modules holding one array of flat object
// literals with quoted string and plain number values; this reads exactly that.
Error readObjectList(const QString &path, QList<Object> *objects)
{
    // Excluding both braces inside the match means the innermost pair is taken, so a nested object
    // would yield its inner part alone. Text outside the braces is skipped unread.
    static const QRegularExpression object(QStringLiteral("\\{([^{}]*)\\}"));
    // Group 2 holds a quoted value, group 3 a run of digits. A quoted value ends at the next
    // apostrophe, as no escape is understood. From "zipcode: '100', city: 'x'" the first match
    // takes "zipcode: '100'," with its comma, and the next begins at the space.
    static const QRegularExpression member(
        QStringLiteral("\\s*'?(\\w+)'?\\s*:\\s*(?:'([^']*)'|([0-9]+))\\s*(?:,|$)"));
    QString text;
    if (Error error = readText(path, &text))
        return error;
    objects->clear();
    for (const QRegularExpressionMatch &match : object.globalMatch(text)) {
        // Trimmed because the loop must end exactly at the body's size: after a trailing comma, a
        // leftover line break would count as an unreadable member.
        const QString body = match.captured(1).trimmed();
        Object values;
        // Each match is anchored at the offset where the last one ended, so unexpected text is an
        // error and is not stepped over. A match takes at least a name, a colon and a value or
        // quotes, so the offset grows and the loop ends.
        for (qsizetype offset = 0; offset < body.size();) {
            const QRegularExpressionMatch pair
                = member.match(body, offset, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchorAtOffsetMatchOption);
            // The offset reported is that of the object's opening brace, in UTF-16 units of the
            // decoded text, not that of the bad member and not in bytes.
            if (!pair.hasMatch())
                return Error::failure(QStringLiteral("%1: cannot read the object at offset %2")
                                          .arg(path)
                                          .arg(match.capturedStart()));
            // The test is whether group 2 took part, not whether it is empty: '' must stay an
            // empty value. A name repeated within one object keeps its last value.
            values.insert(pair.captured(1),
                          pair.capturedStart(2) >= 0 ? pair.captured(2) : pair.captured(3));
            offset = pair.capturedEnd();
        }
        *objects << values;
    }
    // An empty result is refused, so a file whose layout no longer matches the pattern cannot pass
    // as an empty list.
    if (objects->isEmpty())
        return Error::failure(QStringLiteral("%1: no objects").arg(path));
    return {};
}

// ICU's Traditional-Simplified transliterator: 臺北市 → 台北市.
class Simplifier
{
public:
    // Must succeed before simplify() is called, which uses the transliterator without checking it.
    Error open()
    {
        UErrorCode status = U_ZERO_ERROR;
        const std::u16string id = u"Traditional-Simplified";
        m_transliterator.reset(utrans_openU(reinterpret_cast<const UChar *>(id.c_str()), -1,
                                            UTRANS_FORWARD, nullptr, 0, nullptr, &status));
        if (U_FAILURE(status))
            return Error::failure(
                QStringLiteral("ICU has no Traditional-Simplified transliterator: %1")
                    .arg(QLatin1String(u_errorName(status))));
        return {};
    }

    // ICU converts in place: length goes in as the text's length and comes out as the result's,
    // and what lies beyond it in the buffer is padding.
    Error simplify(const QString &text, QString *simplified) const
    {
        std::u16string buffer(text.toStdU16String());
        int32_t length = int32_t(buffer.size());
        // Room to grow, since a conversion need not keep the length: three units get a buffer of
        // 22. A result that still does not fit makes ICU report a failure status, which becomes
        // the error below.
        buffer.resize(buffer.size() * 2 + 16);
        int32_t limit = length;
        UErrorCode status = U_ZERO_ERROR;
        utrans_transUChars(m_transliterator.get(), reinterpret_cast<UChar *>(buffer.data()),
                           &length, int32_t(buffer.size()), 0, &limit, &status);
        if (U_FAILURE(status))
            return Error::failure(QStringLiteral("cannot convert %1 to simplified characters: %2")
                                      .arg(text, QLatin1String(u_errorName(status))));
        *simplified = QString::fromStdU16String(buffer.substr(0, size_t(length)));
        return {};
    }

private:
    struct Close
    {
        void operator()(UTransliterator *transliterator) const { utrans_close(transliterator); }
    };
    std::unique_ptr<UTransliterator, Close> m_transliterator;
};

// Taiwan's local area codes (with their leading 0) by county or city, and by district
// where one differs from its county; keyed "county\tdistrict", the district empty
// for the county's own.
Error readAreaCodes(const QString &path, QHash<QString, QString> *codes)
{
    // Two to four digits, the second not 0: 02, 037 and 0826 pass, 2 and 002 do not. dialled()
    // relies on the leading 0, which it cuts off.
    static const QRegularExpression local(QStringLiteral("^0[1-9][0-9]{0,2}$"));
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(path,
                                          {QStringLiteral("县市"), QStringLiteral("乡镇市区"),
                                           QStringLiteral("区域号码"), QStringLiteral("依据")},
                                          &csv))
        return error;
    for (const CodeDb::CsvRecord &record : csv.records) {
        if (Error error = checkBasis(path, record))
            return error;
        // The tab keeps the two names apart and must match the key built in dialled(). A county's
        // own line has an empty second field, so its key ends in the tab.
        const QString key = record.fields[0] + QLatin1Char('\t') + record.fields[1];
        if (!local.match(record.fields[2]).hasMatch())
            return CodeDb::recordError(
                path, record, QStringLiteral("a local area code is 0 and one to three digits"));
        // Checked before the insert, which would silently replace the earlier code.
        if (codes->contains(key))
            return CodeDb::recordError(
                path, record,
                QStringLiteral("%1 %2 has a line already").arg(record.fields[0], record.fields[1]));
        codes->insert(key, record.fields[2]);
    }
    return {};
}

// The counties in the list's order, and each one's name in simplified script.
Error readCounties(const QDir &dist, Simplifier &simplifier, QStringList *counties,
                   QHash<QString, QString> *simplified)
{
    // The list keeps the names as the package writes them, because the districts refer to their
    // county that way; the hash leads from there to the simplified name.
    QList<Object> objects;
    if (Error error = readObjectList(dist.filePath(QStringLiteral("counties.js")), &objects))
        return error;
    for (const Object &object : objects) {
        const QString county = object.value(QStringLiteral("id"));
        *counties << county;
        if (Error error = simplifier.simplify(county, &(*simplified)[county]))
            return error;
    }
    return {};
}

} // namespace

// Island groups that have a postal code but are no district of their own (釣魚臺列嶼,
// 東沙群島, 南沙群島) are left out: a district's name ends in 區, 鄉, 鎮 or 市.
Error readTaiwan(const QString &packageDir, const QString &areaCodesPath, Taiwan *taiwan)
{
    // Postal codes stay text throughout; this admits 100 to 999.
    static const QRegularExpression threeDigits(QStringLiteral("^[1-9][0-9]{2}$"));
    // Matched against the converted name, hence the simplified forms of the suffixes.
    static const QRegularExpression districtSuffix(QStringLiteral("[区乡镇市]$"));
    *taiwan = Taiwan();
    const QDir dist(QDir(packageDir).filePath(QStringLiteral("dist/zh-tw")));
    Simplifier simplifier;
    if (Error error = simplifier.open())
        return error;
    QHash<QString, QString> areaCodes;
    if (Error error = readAreaCodes(areaCodesPath, &areaCodes))
        return error;
    // Takes the code out of the map, so that what is left at the end was asked for by no place.
    // The leading 0 gives way to the prefix: 02 becomes 008862, 037 becomes 0088637. An empty
    // result means there is no line for the place, which is an error for a county but normal for a
    // district.
    const auto dialled = [&](const QString &county, const QString &district) {
        const QString local = areaCodes.take(county + QLatin1Char('\t') + district);
        return local.isEmpty() ? QString() : QStringLiteral("00886") + local.mid(1);
    };

    QStringList counties;
    QHash<QString, QString> simplified; // the counties' names
    if (Error error = readCounties(dist, simplifier, &counties, &simplified))
        return error;

    QList<Object> objects;
    const QString zipcodesPath = dist.filePath(QStringLiteral("zipcodes.js"));
    if (Error error = readObjectList(zipcodesPath, &objects))
        return error;
    // Grouped by county in the package's spelling; within a group the entries keep the file's
    // order. The map's own sorting does not matter, as the output follows the counties list.
    QMap<QString, QList<TaiwanPlace>> districts;
    for (const Object &object : objects) {
        const QString county = object.value(QStringLiteral("county"));
        const QString postal = object.value(QStringLiteral("zipcode"));
        QString name;
        if (Error error = simplifier.simplify(object.value(QStringLiteral("city")), &name))
            return error;
        if (!counties.contains(county) || !threeDigits.match(postal).hasMatch() || name.isEmpty())
            return Error::failure(
                QStringLiteral(
                    "%1: entry %2 without a listed county, a three-digit code and a name")
                    .arg(zipcodesPath, object.value(QStringLiteral("id"))));
        // Comes after the checks above, so an entry that is left out must still have a listed
        // county and a valid code.
        if (!districtSuffix.match(name).hasMatch()) {
            taiwan->leftOut << simplified.value(county) + name;
            continue;
        }
        // The area code stays empty here and is filled in below, once the county's own code is
        // known to fall back on.
        districts[county] << TaiwanPlace{name, simplified.value(county), postal, QString()};
    }

    for (const QString &county : counties) {
        const QString name = simplified.value(county);
        const QString countyArea = dialled(name, QString());
        if (countyArea.isEmpty())
            return Error::failure(
                QStringLiteral("%1: no area code for %2").arg(areaCodesPath, name));
        taiwan->places << TaiwanPlace{name, QStringLiteral("台湾省"), QString(), countyArea};
        // A copy, so that its area can be set before it is appended. A county without districts
        // gives an empty list and adds just its own line.
        for (TaiwanPlace district : districts.value(county)) {
            const QString own = dialled(name, district.name);
            district.area = own.isEmpty() ? countyArea : own;
            taiwan->places << district;
        }
    }
    // Codes still in the map belong to names that no county or district matched, such as a
    // misspelt one. Without this check such a district would quietly get its county's code.
    if (!areaCodes.isEmpty())
        return Error::failure(
            QStringLiteral("%1: lines for places Taiwan's list does not have: %2")
                .arg(areaCodesPath,
                     listOrNone(areaCodes.keys()).replace(QLatin1Char('\t'), QLatin1Char(' '))));
    return {};
}

} // namespace DefaultDb

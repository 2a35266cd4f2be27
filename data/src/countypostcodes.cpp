/*
 * Settles the postal code of each county-level unit by running its source value through named
 * checks and, where a line of the decisions file exists, taking the value that line keeps. The
 * source values are grouped by prefecture before the units are walked, because a shared code shows
 * only across units. Undecided failures are gathered and reported together, while a decision that
 * does not fit its value stops the run at once.
 */
#include "countypostcodes.h"

#include <QRegularExpression>
#include <QSet>

namespace DefaultDb {

namespace {

// Why a source postal code needs a line of postcode-decisions.csv. "review" marks a
// value that passed every check but that we found wrong by reading the evidence.
const QStringList checkNames = {
    QStringLiteral("format"),        QStringLiteral("placeholder"),     QStringLiteral("zone"),
    QStringLiteral("division-code"), QStringLiteral("delivery-office"), QStringLiteral("shared"),
    QStringLiteral("facts"),         QStringLiteral("review"),
};

struct Decision
{
    QString source;
    QString kept;
    QString check;
};

Error readDecisions(const QString &path, const Units &units, QHash<QString, Decision> *decisions)
{
    // The optional group lets a line keep nothing, which drops the source value without offering
    // another.
    static const QRegularExpression kept(QStringLiteral("^([0-9]{6})?$"));
    CodeDb::CsvTable csv;
    if (Error error = CodeDb::readCsvFile(path,
                                          {QStringLiteral("区划代码"), QStringLiteral("地区名称"),
                                           QStringLiteral("来源值"), QStringLiteral("采用值"),
                                           QStringLiteral("检查"), QStringLiteral("依据")},
                                          &csv))
        return error;
    for (const CodeDb::CsvRecord &record : csv.records) {
        const QString &code = record.fields[0];
        // The last argument says whether an earlier line already gave this code.
        if (Error error = checkDivisionLine(path, record, units, decisions->contains(code)))
            return error;
        if (!kept.match(record.fields[3]).hasMatch())
            return CodeDb::recordError(
                path, record, QStringLiteral("the value kept must be six digits or empty"));
        if (!checkNames.contains(record.fields[4]))
            return CodeDb::recordError(
                path, record,
                QStringLiteral("check must be one of %1").arg(checkNames.join(QLatin1Char(' '))));
        decisions->insert(code, {record.fields[2], record.fields[3], record.fields[4]});
    }
    return {};
}

// The international mail system's 999077 (Hong Kong) and 999078 (Macau), and the
// 999999 some lists put for "unknown", are no zone's codes: zones end at 86.
bool isPostalCode(const QString &value)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(value).hasMatch() && !value.startsWith(QLatin1String("99"));
}

// Units of one prefecture may share their city's code; a unit that a province
// governs directly is a group of its own.
QString postalGroup(const QString &code)
{
    // A code such as 130102 that is not directly under its province gives 1301, the part that
    // units of one prefecture have in common.
    return isProvinceDirect(code) ? code : code.left(4);
}

// The checks that the source's value for the unit fails, by name.
QStringList failedChecks(const Unit &unit, const QString &value, const QString &fact,
                         const PostalZones &zones,
                         const QHash<QString, QSet<QString>> &groupsByValue)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    QStringList failed;
    // An empty value fails nothing, so a decision that fills one in must name "review" as its
    // check.
    if (value.isEmpty())
        return failed;
    if (!sixDigits.match(value).hasMatch()) {
        failed << QStringLiteral("format");
    } else if (!isPostalCode(value)) {
        failed << QStringLiteral("placeholder");
    } else {
        // These checks run only on a value that has the shape of a postal code, so "format" and
        // "placeholder" never appear beside them.
        if (!zones.fits(unit.code, value))
            failed << QStringLiteral("zone");
        if (value == unit.code)
            failed << QStringLiteral("division-code");
        // A county's general code ends in 0; a district of a city may well have its
        // main office's code.
        if (!unit.name.endsWith(QStringLiteral("区")) && !value.endsWith(QLatin1Char('0')))
            failed << QStringLiteral("delivery-office");
        // A value held by units of groups 1301 and 1302 has a set of two and fails; two units of
        // 1301 leave a set of one and pass.
        if (groupsByValue.value(value).size() > 1)
            failed << QStringLiteral("shared");
    }
    // This stands outside the branches above, so a malformed value can fail "facts" as well as
    // "format".
    if (!fact.isEmpty() && fact != value)
        failed << QStringLiteral("facts");
    return failed;
}

} // namespace

Error settleCountyPostcodes(const Units &units, const QHash<QString, QString> &source,
                            const QHash<QString, Fact> &facts, const PostalZones &zones,
                            const QString &decisionsPath, CountyPostcodes *postcodes)
{
    *postcodes = CountyPostcodes();
    QHash<QString, Decision> decisions;
    if (Error error = readDecisions(decisionsPath, units, &decisions))
        return error;
    QHash<QString, QSet<QString>> groupsByValue;
    // Malformed and placeholder values are left out, since failedChecks reports them before it
    // looks at sharing.
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        if (isPostalCode(it.value()))
            groupsByValue[it.value()].insert(postalGroup(it.key()));
    }

    QStringList undecided;
    for (const Unit &unit : units) {
        if (unit.level != Level::County)
            continue;
        // A unit the source does not list gives an empty string here and is treated like one with
        // an empty value.
        const QString value = source.value(unit.code);
        const QString fact = facts.value(unit.code).postal;
        const QStringList failed = failedChecks(unit, value, fact, zones, groupsByValue);
        QString kept = value;
        const auto decision = decisions.constFind(unit.code);
        if (decision != decisions.constEnd()) {
            // The decision was made for one particular value; if the source has changed since, the
            // line must be looked at again rather than applied.
            if (decision->source != value)
                return Error::failure(
                    QStringLiteral("%1: %2 %3: the line is for source value %4, but the "
                                   "source now says %5")
                        .arg(decisionsPath, unit.code, unit.name, decision->source, value));
            // With no failed check only "review" is accepted. Otherwise the line must name one of
            // the failures: for "zone shared" either of the two will do, but "review" will not.
            if (failed.isEmpty() ? decision->check != QLatin1String("review")
                                 : !failed.contains(decision->check))
                return Error::failure(
                    QStringLiteral("%1: %2 %3: check %4 does not fit; the value fails: %5")
                        .arg(decisionsPath, unit.code, unit.name, decision->check,
                             listOrNone(failed)));
            kept = decision->kept;
            // A line that confirms the source value, or fills in an empty one, sets nothing aside.
            // A dropped value counts in setAside alone, a changed one in replaced too.
            if (!value.isEmpty() && kept != value) {
                ++postcodes->setAside[decision->check];
                postcodes->replaced += kept.isEmpty() ? 0 : 1;
            }
        } else if (!failed.isEmpty()) {
            undecided << QStringLiteral("%1 %2 %3 (%4)")
                             .arg(unit.code, unit.name, value, failed.join(QLatin1Char(' ')));
            // The unit gets no entry in values, but the function fails after the loop in that
            // case, so every undecided unit is named in one run.
            continue;
        }
        // A fact outranks a decision too: neither a kept source value nor a chosen one may
        // contradict it, and an empty result beside a fact is also an error.
        if (!fact.isEmpty() && kept != fact)
            return Error::failure(
                QStringLiteral("%1 %2: postal code %3 kept, but codes.csv says %4")
                    .arg(unit.code, unit.name, kept, fact));
        postcodes->values.insert(unit.code, kept);
    }
    if (!undecided.isEmpty())
        return Error::failure(
            QStringLiteral("%1: no line for these source values that fail a check: %2")
                .arg(decisionsPath, undecided.join(QStringLiteral(", "))));
    // The loop over the units passes by everything that is not a county, so a decision for another
    // level or an unknown code would otherwise be ignored in silence.
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it) {
        if (!units.contains(it.key()) || units.value(it.key()).level != Level::County)
            return Error::failure(
                QStringLiteral("%1: %2 is not a county-level unit").arg(decisionsPath, it.key()));
    }
    return {};
}

} // namespace DefaultDb

// mkrenamedplaces: the old names of places that the recogniser reads as today's,
// from the renamed-places list of the upstream folder and facts/renamed-places.csv,
// each new name matched to the 2024 division list.
//
// A line of the output is "旧名<TAB>旧上级<TAB>今名<TAB>今上级": 襄樊市 under 湖北省 is
// 襄阳市 under 湖北省, 宜宾县 under 宜宾市 is 叙州区 under 宜宾市. The list names the new
// unit as it was named when it changed (玉环区 for today's 玉环市); a new name that is
// not in the 2024 list is taken as the unit of that parent with the same stem, and a
// line whose new unit cannot be found is reported and left out. Run by hand, like
// importsources; the program reads the committed file it writes.

#include "csv.h"
#include "divisions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString &message)
{
    std::fprintf(stderr, "mkrenamedplaces: %s\n", message.toUtf8().constData());
}

struct Change
{
    QString oldName;
    QString oldParent;
    QString newName;
    QString newParent;
};

QString stemOf(const QString &name)
{
    for (const QString &suffix :
         {QStringLiteral("市"), QStringLiteral("区"), QStringLiteral("县")}) {
        if (name.endsWith(suffix) && name.size() > 2)
            return name.chopped(suffix.size());
    }
    return name;
}

// The unit of the 2024 list under the parent (a province's or a prefecture's
// code) that carries the name, or its stem; empty when none does.
QString unitUnder(const DefaultDb::Units &units, const QString &parent, const QString &name)
{
    QString byStem;
    for (const DefaultDb::Unit &unit : units) {
        const bool under = DefaultDb::levelOf(parent) == DefaultDb::Level::Province
            ? DefaultDb::provinceOf(unit.code) == parent && unit.code != parent
            : DefaultDb::prefectureOf(unit.code) == parent && unit.code != parent;
        if (!under)
            continue;
        if (unit.name == name)
            return unit.code;
        if (byStem.isEmpty() && unit.name.startsWith(stemOf(name)))
            byStem = unit.code;
    }
    return byStem;
}

QString provinceNamed(const DefaultDb::Units &units, const QString &name)
{
    for (const DefaultDb::Unit &unit : units) {
        if (unit.level == DefaultDb::Level::Province && unit.name == name)
            return unit.code;
    }
    return {};
}

// The change with today's names, or false when its new unit is not in the list.
bool matched(const DefaultDb::Units &units, const QString &province, Change *change)
{
    const QString provinceCode = provinceNamed(units, province);
    if (provinceCode.isEmpty())
        return false;
    QString parentCode = provinceCode;
    if (change->newParent != province) {
        parentCode = unitUnder(units, provinceCode, change->newParent);
        if (parentCode.isEmpty())
            return false;
        change->newParent = units.value(parentCode).name;
    }
    const QString code = unitUnder(units, parentCode, change->newName);
    if (code.isEmpty())
        return false;
    change->newName = units.value(code).name;
    return true;
}

// Lines "date<TAB>body<TAB>old province (full, short), prefecture (full, short)[,
// county (full, short)]=>new province, prefecture[, county]".
QList<Change> readUpstream(const QString &path, const DefaultDb::Units &units)
{
    QList<Change> changes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return changes;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList sides = line.split(QStringLiteral("=>"));
        if (sides.size() != 2)
            continue;
        const QStringList before = sides[0].split(QLatin1Char('\t'));
        const QStringList after = sides[1].split(QLatin1Char('\t'));
        Change change;
        if (before.size() == 8 && after.size() == 3)
            change = {before[6], before[4], after[2], after[1]};
        else if (before.size() == 6 && after.size() == 2)
            change = {before[4], before[2], after[1], after[0]};
        else
            continue;
        if (!matched(units, after[0], &change)) {
            say(QStringLiteral("no unit for %1").arg(sides[1].simplified()));
            continue;
        }
        // A new parent alone (鹿寨县 from 柳州地区 to 柳州市): the name still reads.
        if (change.oldName != change.newName)
            changes << change;
    }
    return changes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: mkrenamedplaces DIVISIONS.csv RENAMED.txt FACTS.csv OUT.txt\n", stderr);
        return 2;
    }
    DefaultDb::Units units;
    if (Error error = DefaultDb::readDivisions(QString::fromLocal8Bit(argv[1]), &units)) {
        say(error.message());
        return 1;
    }
    QList<Change> changes = readUpstream(QString::fromLocal8Bit(argv[2]), units);
    CodeDb::CsvTable facts;
    const QStringList header = {"旧名", "旧上级", "今名", "今上级", "依据"};
    if (Error error = CodeDb::readCsvFile(QString::fromLocal8Bit(argv[3]), header, &facts)) {
        say(error.message());
        return 1;
    }
    for (const CodeDb::CsvRecord &record : facts.records)
        changes << Change{record.fields[0], record.fields[1], record.fields[2], record.fields[3]};
    QByteArray out = "# 旧地名: an old name, the place above it then, today's name and the place\n"
                     "# above it now. Written by mkrenamedplaces (data/README.md); do not edit.\n";
    QStringList seen;
    for (const Change &change : changes) {
        const QString line
            = QStringList{change.oldName, change.oldParent, change.newName, change.newParent}.join(
                QLatin1Char('\t'));
        if (seen.contains(line))
            continue;
        seen << line;
        out += line.toUtf8() + '\n';
    }
    QSaveFile file(QString::fromLocal8Bit(argv[4]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) < 0 || !file.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return 1;
    }
    say(QStringLiteral("%1 old names").arg(seen.size()));
    return 0;
}

// mkmobileblocks: the table of mainland mobile-number blocks that the program
// places numbers by, merged from the block list of the upstream folder and the
// blocks of libphonenumber's offline geocoder, read out of the library here.
//
// A block is the first seven digits of a number (1380518). Each source names the
// block's city; both are mapped onto the 2024 division list. Where both place a
// block in different units the block list wins: it is the newer of the two
// (libphonenumber has taken no mobile data for years, and carriers hand blocks on
// to other cities), and it is the source that also covers the segments
// libphonenumber lacks, so one source decides a whole segment's neighbourhood.
// The tool prints how often the two disagree.
//
// Run by hand, like importsources; the program and the build read only the file
// it writes, which is committed.

#include "divisions.h"
#include "mobileplaces.h"

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <unicode/locid.h>

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

using Blocks = QMap<int, QString>; // block (seven digits) → division code

constexpr int firstBlock = 1300000;
constexpr int endBlock = 2000000;

void say(const QString &message)
{
    std::fprintf(stderr, "mkmobileblocks: %s\n", message.toUtf8().constData());
}

// The old prefecture names of the renamed-places list (襄樊市 → 襄阳市), where the
// new name is today's unit.
void readRenamed(const QString &path, const DefaultDb::Units &units, MobilePlaces *places)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList sides = line.split(QStringLiteral("=>"));
        if (sides.size() != 2)
            continue;
        const QStringList before = sides[0].split(QLatin1Char('\t'));
        const QStringList after = sides[1].split(QLatin1Char('\t'));
        if (before.size() != 6 || after.size() != 2) // a prefecture's change alone
            continue;
        for (auto it = units.cbegin(); it != units.cend(); ++it) {
            if (it->level == DefaultDb::Level::Prefecture && it->name == after[1]
                && units.value(DefaultDb::provinceOf(it->code)).name == after[0])
                places->addRenamed(before[4], it->code);
        }
    }
}

// The block list: lines "省 市<TAB>area<TAB>postal", each followed by lines
// "<TAB>segment<TAB>ranges" of four-digit block numbers (0531,0540-0542).
bool readBlockList(const QString &path, const MobilePlaces &places, Blocks *blocks)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    QString unit;
    QStringList unplaced;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (!line.startsWith(QLatin1Char('\t'))) {
            unit = places.unitOf(fields.value(0));
            if (unit.isEmpty())
                unplaced << fields.value(0);
            continue;
        }
        if (unit.isEmpty() || fields.size() < 3)
            continue;
        const int segment = fields[1].toInt();
        for (const QString &range : fields[2].split(QLatin1Char(','))) {
            const QStringList ends = range.split(QLatin1Char('-'));
            const int first = ends[0].toInt();
            const int last = ends.value(1, ends[0]).toInt();
            for (int block = first; block <= last; ++block)
                blocks->insert(segment * 10000 + block, unit);
        }
    }
    if (!unplaced.isEmpty())
        say(QStringLiteral("block list: no unit for %1").arg(unplaced.join(QStringLiteral(", "))));
    return true;
}

// Every block of the mainland's mobile segments that libphonenumber places in a
// city, asked of its geocoder with the block's first number.
Blocks readLibphonenumber(const MobilePlaces &places, QStringList *unplaced)
{
    using namespace i18n::phonenumbers;
    PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumberOfflineGeocoder geocoder;
    const icu::Locale chinese("zh");
    Blocks blocks;
    QHash<QString, QString> unitOfName;
    for (int block = firstBlock; block < endBlock; ++block) {
        PhoneNumber number;
        const std::string digits = std::to_string(block) + "0000";
        if (util->Parse(digits, "CN", &number) != PhoneNumberUtil::NO_PARSING_ERROR
            || !util->IsValidNumber(number))
            continue;
        const QString name
            = QString::fromStdString(geocoder.GetDescriptionForNumber(number, chinese));
        if (name.isEmpty() || name == QStringLiteral("中国"))
            continue;
        auto it = unitOfName.find(name);
        if (it == unitOfName.end())
            it = unitOfName.insert(name, places.unitOf(name));
        if (it->isEmpty()) {
            if (!unplaced->contains(name))
                *unplaced << name;
            continue;
        }
        blocks.insert(block, *it);
    }
    return blocks;
}

// The prefecture-level place a unit belongs to, which the two sources are
// compared by: one may name 重庆市 where the other names 重庆市万州区, or 济南市 where
// the other still says 莱芜.
QString prefectureLevel(const QString &code)
{
    if (DefaultDb::levelOf(code) != DefaultDb::Level::County || DefaultDb::isProvinceDirect(code))
        return code;
    static const QStringList municipalities = {"11", "12", "31", "50"};
    return municipalities.contains(code.left(2)) ? DefaultDb::provinceOf(code)
                                                 : DefaultDb::prefectureOf(code);
}

// Both sources' blocks, the block list's where both place one; and what the two
// say of the blocks they share.
Blocks merge(const Blocks &list, const Blocks &library)
{
    Blocks merged = library;
    int shared = 0;
    int otherUnit = 0;
    int otherProvince = 0;
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        const auto theirs = library.constFind(it.key());
        if (theirs != library.cend()) {
            ++shared;
            otherUnit += prefectureLevel(*theirs) != prefectureLevel(*it);
            otherProvince += DefaultDb::provinceOf(*theirs) != DefaultDb::provinceOf(*it);
        }
        merged.insert(it.key(), *it);
    }
    say(QStringLiteral("block list %1 blocks, libphonenumber %2, both %3; of those %4 (%5 %) "
                       "in another prefecture, %6 in another province; merged %7")
            .arg(list.size())
            .arg(library.size())
            .arg(shared)
            .arg(otherUnit)
            .arg(shared ? 100.0 * otherUnit / shared : 0.0, 0, 'f', 2)
            .arg(otherProvince)
            .arg(merged.size()));
    return merged;
}

// One line per place, in division-code order: its name, a tab, then its blocks
// as comma-separated runs (1380518-1380519).
QByteArray formatted(const Blocks &blocks, const MobilePlaces &places)
{
    QMap<QString, QList<QPair<int, int>>> runs; // unit → its runs of blocks
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        QList<QPair<int, int>> &own = runs[*it];
        if (!own.isEmpty() && own.last().second + 1 == it.key())
            own.last().second = it.key();
        else
            own.append({it.key(), it.key()});
    }
    QByteArray out
        = "# 手机号段归属地: the first seven digits of a mainland mobile number and the\n"
          "# place it was issued in. Written by mkmobileblocks (data/README.md); do not\n"
          "# edit by hand.\n";
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        QStringList texts;
        for (const auto &run : it.value()) {
            texts << (run.first == run.second
                          ? QString::number(run.first)
                          : QStringLiteral("%1-%2").arg(run.first).arg(run.second));
        }
        out += (places.placeName(it.key()) + QLatin1Char('\t') + texts.join(QLatin1Char(',')))
                   .toUtf8()
            + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: mkmobileblocks DIVISIONS.csv BLOCKLIST.txt RENAMED.txt OUT.txt\n",
                   stderr);
        return 2;
    }
    DefaultDb::Units units;
    if (Error error = DefaultDb::readDivisions(QString::fromLocal8Bit(argv[1]), &units)) {
        say(error.message());
        return 1;
    }
    MobilePlaces places(units);
    readRenamed(QString::fromLocal8Bit(argv[3]), units, &places);
    Blocks list;
    if (!readBlockList(QString::fromLocal8Bit(argv[2]), places, &list))
        return 1;
    QStringList unplaced;
    const Blocks library = readLibphonenumber(places, &unplaced);
    if (!unplaced.isEmpty())
        say(QStringLiteral("libphonenumber: no unit for %1")
                .arg(unplaced.join(QStringLiteral(", "))));
    const Blocks merged = merge(list, library);
    QSaveFile out(QString::fromLocal8Bit(argv[4]));
    if (!out.open(QIODevice::WriteOnly) || out.write(formatted(merged, places)) < 0
        || !out.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
        return 1;
    }
    return 0;
}

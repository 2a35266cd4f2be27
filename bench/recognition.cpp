/*
 * Measures how fast quorvale-find recognises places in a generated list of texts, and sets two
 * other figures beside it. The place rows are read from the database first, because both the list
 * and the exact lookups are drawn from them. The list goes into a temporary file that
 * quorvale-find and the npm parser each read as standard input, so both see the same bytes. A
 * failed read, run or lookup, or a wrong line count, makes the result false; a missed speed target
 * or a missing parser is only printed.
 */
#include "recognition.h"

#include "connection.h"
#include "lookup.h"
#include "measure.h"
#include "placerows.h"
#include "query.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// The rows of some place below a city: a county with its city and province.
struct Address
{
    QString province;
    QString city;
    QString county;
};

// Climbs two levels from each row: its parent is taken as the city, the city's parent as the
// province. Rows with fewer than two levels above them drop out, so provinces and the places
// directly under them give no address.
QList<Address> addressesOf(const QList<PlaceRow> &rows)
{
    // Keyed by province and name together, since the same place name can occur in more than one
    // province. Should a key repeat, the last row wins.
    QHash<QString, QString> parentOf;
    for (const PlaceRow &row : rows)
        parentOf.insert(row.province + row.areaName, row.parentName);
    QList<Address> addresses;
    for (const PlaceRow &row : rows) {
        const QString city = row.parentName;
        const QString province = parentOf.value(row.province + city);
        if (!city.isEmpty() && !province.isEmpty())
            addresses << Address{province, city, row.areaName};
    }
    return addresses;
}

// The same list for the same rows and count: a mix of what a mailing list
// and a call log hold, a tenth of it naming nothing.
QStringList mixedList(const QList<PlaceRow> &rows, int count)
{
    // The fixed seed makes the list repeatable. The order and number of draws are part of that:
    // another call to random shifts the texts that follow.
    QRandomGenerator random(20250430);
    // The rows must yield at least one address, one area code and one six-character postal code,
    // because the cases below index into all three lists.
    const QList<Address> addresses = addressesOf(rows);
    QStringList areaCodes;
    QStringList postalCodes;
    for (const PlaceRow &row : rows) {
        if (row.areaCode.startsWith(QStringLiteral("0")) && !row.areaCode.startsWith("00"))
            areaCodes << row.areaCode;
        if (row.postalCode.size() == 6)
            postalCodes << row.postalCode;
    }
    const QStringList mobilePrefixes = {"138", "139", "130", "133", "150", "186", "189", "166"};
    QStringList list;
    for (int i = 0; i < count; ++i) {
        const Address &a = addresses[random.bounded(int(addresses.size()))];
        // Always eight digits, as the upper bound is exclusive; after a three-digit prefix it
        // makes an eleven-digit mobile number.
        const int number = int(random.bounded(10000000, 99999999));
        // The last digit of i picks the kind of text, so full addresses and bare mobile numbers
        // take a fifth of the list each and the other kinds a tenth each.
        switch (i % 10) {
        case 0:
        case 1:
            list << a.province + a.city + a.county + QStringLiteral("人民路%1号").arg(i % 300);
            break;
        case 2:
            // The city loses its last character here, so the recogniser also meets cities written
            // in a shortened form.
            list << QStringLiteral("收件人: 张三 %1%2 %3%4 文化路 %5 号")
                        .arg(mobilePrefixes[i % mobilePrefixes.size()])
                        .arg(number)
                        .arg(a.city.chopped(1), a.county)
                        .arg(i % 99);
            break;
        case 3:
            list << areaCodes[random.bounded(int(areaCodes.size()))] + QLatin1Char('-')
                    + QString::number(number);
            break;
        case 4:
            // The leading 0 is dropped after the country code: 0755 is written as +86 755.
            list << QStringLiteral("+86 %1 %2")
                        .arg(areaCodes[random.bounded(int(areaCodes.size()))].mid(1))
                        .arg(number);
            break;
        case 5:
        case 6:
            list << mobilePrefixes[i % mobilePrefixes.size()] + QString::number(number);
            break;
        case 7:
            // Keeps the first four digits and replaces the last two with i modulo 100, padded to
            // two places: 518000 at i = 7 becomes 518007. The result need not be a code in the
            // table.
            list << postalCodes[random.bounded(int(postalCodes.size()))].left(4)
                    + QStringLiteral("%1").arg(i % 100, 2, 10, QLatin1Char('0'));
            break;
        case 8:
            list << QStringLiteral("臺北市中正區重慶南路一段%1號").arg(i % 200);
            break;
        default:
            list << QStringLiteral("订单 %1 已发货, 谢谢").arg(i);
        }
    }
    return list;
}

// The npm parser address-parse over the same list, node's start included, as
// bench/parser installs it (tools/setup.sh); lines per second, or a reason.
QString parserFigure(const QString &inputFile, int lines)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString dir = QStringLiteral(QUORVALE_PARSER_DIR);
    // A missing node or package is reported as text in the figure's place, so the benchmark still
    // runs without them.
    if (node.isEmpty() || !QFile::exists(dir + QStringLiteral("/node_modules/address-parse")))
        return QStringLiteral("not installed (tools/setup.sh installs it)");
    QProcess parser;
    parser.setStandardInputFile(inputFile);
    parser.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    parser.start(node, {dir + QStringLiteral("/parse.js")});
    if (!parser.waitForFinished(-1) || parser.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(parser.readAllStandardError());
    const double seconds = timer.elapsed() / 1000.0;
    // The parser reports its line count on standard error; a speed is worked out only if that
    // count is the list's.
    if (!parser.readAllStandardError().startsWith(QByteArray::number(lines) + " lines"))
        return QStringLiteral("read another number of lines");
    return QStringLiteral("%1 lines/s   (%2 s, node's start included)")
        .arg(lines / seconds, 8, 'f', 0)
        .arg(seconds, 0, 'f', 2);
}

} // namespace

bool benchRecognition(const QString &findProgram, const QString &database, int lines)
{
    std::printf("\n== recognition over a %s-line mixed list, the default database ==\n",
                qPrintable(withSeparators(lines)));
    TADOConnection connection;
    connection.setConnectionString(QStringLiteral("Mode=Read;Data Source=") + database);
    QList<PlaceRow> rows;
    if (Error error = PlaceRows::read(connection, &rows)) {
        std::printf("  %s\n", qPrintable(error.message()));
        return false;
    }
    const QStringList list = mixedList(rows, lines);
    QTemporaryFile input;
    if (!input.open())
        return false;
    // The closing newline ends the last text too, so the file has exactly as many lines as the
    // list has entries.
    input.write(list.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing flushes the text to disk before a child reads it. The file itself stays until input
    // is destroyed, which the parser's later run depends on.
    input.close();

    QProcess find;
    find.setStandardInputFile(input.fileName());
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(findProgram, {QStringLiteral("--db"), database});
    if (!find.waitForFinished(-1) || find.exitCode() != 0) {
        std::printf("  quorvale-find failed: %s\n", find.readAllStandardError().constData());
        return false;
    }
    const double findSeconds = timer.elapsed() / 1000.0;
    const QString said = QString::fromUtf8(find.readAllStandardError()).trimmed();
    // The program's own summary must name the full line count, or the time would stand for a
    // different amount of work.
    if (!said.contains(QStringLiteral("共 %1 行").arg(lines))) {
        std::printf("  quorvale-find answered otherwise: %s\n", qPrintable(said));
        return false;
    }

    TADOQuery query;
    query.setConnection(&connection);
    timer.restart();
    for (int i = 0; i < lines; ++i) {
        // The names wrap around when there are more lines than rows, so some lookups repeat.
        const QString name = rows[i % rows.size()].areaName;
        if (Error error = RunLookup(query, lookupRequest(lfAreaName, mmExact, name))) {
            std::printf("  %s\n", qPrintable(error.message()));
            return false;
        }
    }
    const double lookupSeconds = timer.elapsed() / 1000.0;

    std::printf("%-34s %8.0f lines/s   (%.2f s, start and table read included)\n",
                "quorvale-find, csv to /dev/null", lines / findSeconds, findSeconds);
    std::printf("%-34s %8.0f lookups/s (%.2f s, in process)\n",
                "RunLookup exact 地区名称, same count", lines / lookupSeconds, lookupSeconds);
    std::printf("%-34s %s\n", "npm address-parse, same list",
                qPrintable(parserFigure(input.fileName(), lines)));
    // The time includes the program's start, which weighs more on a short list: 5,000 lines must
    // be done within 50 ms to meet the target, 100,000 within a second.
    std::printf("%-34s %s\n", "target: quorvale-find",
                lines / findSeconds >= 100000 ? "100,000 lines/s, met" : "100,000 lines/s, MISSED");
    std::printf("  %s\n", qPrintable(said.section(QLatin1Char('\n'), -1)));
    return true;
}

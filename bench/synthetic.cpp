/*
 * Builds a SQLite database of made-up places from a generator with a fixed seed. The cities are
 * drawn first; each row then picks a province and one of its cities, and takes its codes from
 * their positions in the lists. Filling runs in one transaction between dropping the schema's
 * indexes and making them again. One Random goes through all of it, so an added, removed or moved
 * draw changes the data that follows.
 */
#include "synthetic.h"

#include "codeschema.h"
#include "sqlite/sqlite.h"
#include "statementtext.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The order matters: fillTable works a province's position into two of the codes, so moving a name
// changes its rows.
const char *const provinces[]
    = {"北京",   "安徽", "澳门",   "福建", "甘肃", "广东", "广西", "贵州", "海南",
       "河北",   "河南", "黑龙江", "湖北", "湖南", "吉林", "江苏", "江西", "辽宁",
       "内蒙古", "宁夏", "青海",   "山东", "山西", "陕西", "上海", "四川", "台湾",
       "天津",   "西藏", "香港",   "新疆", "云南", "浙江", "重庆", "非洲", "美洲"};
constexpr int provinceCount = int(sizeof provinces / sizeof provinces[0]);
constexpr int citiesPerProvince = 20;

// Characters common in place names; each takes three bytes in UTF-8.
constexpr char nameCharacters[]
    = "东西南北中上下新安平阳山水江河湖海城口门关州庄集桥塘坪坝岭峰林石金龙凤"
      "鹤马牛白青红黄长永兴宁康泰和丰富华盛昌德清明光福寿吉祥顺荣庆文武双高大"
      "古沙田溪源泉湾浦港岛川原台营堡屯铺乐万宝花桃李杨柳松竹梅兰云雾霞天星月"
      "太仁义礼信正通达远广定化成都京南昭普宜惠";
// The 1 taken off is the string's closing zero byte.
constexpr int nameCharacterCount = int(sizeof nameCharacters - 1) / 3;
static_assert((sizeof nameCharacters - 1) % 3 == 0, "every name character takes three bytes");

const char *const suffixes[] = {"县", "区", "镇", "乡", "市", "街道"};
constexpr int suffixCount = int(sizeof suffixes / sizeof suffixes[0]);

// SplitMix64: tiny, and gives the same sequence on every platform, which the
// standard library's distributions do not promise.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    // Returns a number from 0 to n - 1; n must be above zero, as it is the divisor. The state
    // wraps around at 64 bits, which unsigned arithmetic allows.
    int below(int n)
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return int((z ^ (z >> 31)) % std::uint64_t(n));
    }

private:
    std::uint64_t m_state;
};

// Draws a character's index and multiplies it by 3, so that each copy starts on a whole character;
// three characters make nine bytes.
std::string placeName(Random &random, int characters)
{
    std::string name;
    for (int i = 0; i < characters; ++i)
        name.append(nameCharacters + 3 * random.below(nameCharacterCount), 3);
    return name;
}

// Joins three numbers as two digits each: 20, 17 and 5 give "201705". The remainder keeps each to
// two digits, so numbers from zero up fit the buffer.
std::string digits(int a, int b, int c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", a % 100, b % 100, c % 100);
    return text;
}

void exec(sqlite3 *db, const QString &sql)
{
    if (Sqlite::exec(db, sql) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
}

struct City
{
    std::string name, areaCode;
};

// The table's indexes as the schema makes them, dropped: filling the table and
// then indexing it is many times faster than keeping four indexes up to date
// row by row, and the indexes come out the same.
std::vector<std::pair<QString, QString>> dropIndexes(sqlite3 *db)
{
    std::vector<std::pair<QString, QString>> indexes;
    {
        // The inner block finalizes this query before the first DROP INDEX, which SQLite refuses
        // while a read of the schema is still under way.
        Sqlite::Statement list;
        // Indexes without SQL are those SQLite makes itself for UNIQUE and PRIMARY KEY
        // constraints; they cannot be dropped and stay in place during the fill.
        list.prepare(db,
                     QStringLiteral("SELECT name, sql FROM sqlite_schema"
                                    " WHERE type = 'index' AND sql IS NOT NULL"));
        while (sqlite3_step(list.get()) == SQLITE_ROW) {
            indexes.emplace_back(Sqlite::columnValue(list.get(), 0).toString(),
                                 Sqlite::columnValue(list.get(), 1).toString());
        }
    }
    for (const auto &index : indexes)
        exec(db, QStringLiteral("DROP INDEX ") + StatementText::quotedName(index.first));
    return indexes;
}

// Inserts the rows and returns the middle one.
CodeRow fillTable(sqlite3 *db, Random &random, const std::vector<City> &cities, int rows)
{
    CodeRow probe;
    Sqlite::Statement insert;
    if (insert.prepare(db, QStringLiteral("INSERT INTO abcd VALUES (?, ?, ?, ?, ?, ?)"))
        != SQLITE_OK)
        qFatal("%s", sqlite3_errmsg(db));
    sqlite3_stmt *statement = insert.get();
    for (int i = 0; i < rows; ++i) {
        const int province = random.below(provinceCount);
        const int city = random.below(citiesPerProvince);
        // Cities lie in blocks of 20 per province: province 5 with city 3 is entry 103.
        const City &seat = cities[std::size_t(province * citiesPerProvince + city)];
        // For province 5 and city 3 the third field starts with 20, goes on with 15 to 19 and ends
        // in any two digits; the last field starts with 1604 and ends in 01 to 99. The highest
        // province, 35, gives 80 and 46, so no pair passes 99 and wraps.
        const CodeRow row = {
            placeName(random, random.below(4) == 0 ? 3 : 2) + suffixes[random.below(suffixCount)],
            provinces[province],
            digits(10 + 2 * province, 5 * city + random.below(5), random.below(100)),
            seat.areaCode,
            seat.name,
            digits(11 + province, 1 + city, 1 + random.below(99)),
        };
        // SQLITE_STATIC makes SQLite keep the pointers without copying the text. That holds
        // because row outlives the step, and the next round binds all six again before it steps.
        for (int c = 0; c < 6; ++c)
            sqlite3_bind_text(statement, c + 1, row[std::size_t(c)].data(),
                              int(row[std::size_t(c)].size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(db));
        // A statement that has been stepped takes no new values until it is reset.
        sqlite3_reset(statement);
        // Of 5 rows this keeps the one at index 2. With no rows the probe stays six empty strings.
        if (i == rows / 2)
            probe = row;
    }
    return probe;
}

} // namespace

CodeRow makeSyntheticDatabase(const QString &path, int rows)
{
    Random random(20240611);
    std::vector<City> cities;
    // Each city gets an area code of its own by counting up from 310: the first has 0310, the
    // first of the second province 0330.
    for (int i = 0; i < provinceCount * citiesPerProvince; ++i)
        cities.push_back({placeName(random, 2) + "市", "0" + std::to_string(310 + i)});

    // A file left from an earlier run would already hold the table, and the schema is meant for an
    // empty database.
    QFile::remove(path);
    Sqlite::Database database;
    if (Error error = database.open(path, Sqlite::Database::Create))
        qFatal("cannot create %s", qPrintable(error.message()));
    sqlite3 *db = database.get();
    // The file is scratch: nothing to recover if the run is interrupted.
    exec(db, QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    exec(db, QString::fromUtf8(codeSchemaSql));

    const std::vector<std::pair<QString, QString>> indexes = dropIndexes(db);
    // One transaction for all rows spares SQLite a commit after each insert.
    exec(db, QStringLiteral("BEGIN"));
    const CodeRow probe = fillTable(db, random, cities, rows);
    exec(db, QStringLiteral("COMMIT"));
    for (const auto &index : indexes)
        exec(db, index.second);
    if (Error error = database.close())
        qFatal("cannot close %s: %s", qPrintable(path), qPrintable(error.message()));
    return probe;
}

#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <memory>

// The comparisons of the lookups, worked out here without the engine, so that
// what the engine returns for any search text can be checked against them.
namespace LookupCheck {

// Exact: equal once trailing blanks (U+0020 only) are gone from both sides.
bool exactMatches(const QString &stored, const QString &text);

// The engine's LIKE without ESCAPE: % is any run of characters, _ is one
// character, and only ASCII letters ignore case.
bool likeMatches(const QString &stored, const QString &pattern);

// The engine refuses longer LIKE patterns (bytes of UTF-8).
constexpr int likePatternLimit = 50000;

// Rows of the code table: four looked-up columns, then 所属地区 and an id in
// 区划代码 that tells the rows apart. A null QVariant stands for NULL.
QList<QVariantList> fixtureRows();

class Checker
{
public:
    // On a file of fixtureRows() of its own, or through the connection string
    // on a database that holds those rows (a server's table).
    explicit Checker(const QString &connectionString = QString());
    ~Checker();
    Checker(const Checker &) = delete;
    Checker &operator=(const Checker &) = delete;

    // The first byte chooses the field (bits 0-1) and the match (bit 2); the
    // rest is the text, read as UTF-8 with invalid sequences replaced.
    // Returns what went wrong, or an empty string.
    QString check(const std::uint8_t *data, std::size_t size);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace LookupCheck

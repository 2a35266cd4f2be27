/*
 * Runs lookups made from raw bytes and compares the rows found with a model of exact and LIKE
 * matching written out here. The constructor fills a temporary database with fixtureRows or
 * connects to a given one. check turns the bytes into a request, runs it, and either expects a
 * refusal or works out the expected ids over the same rows. An empty result means agreement, and
 * any other text describes the first disagreement. The connection and query are kept, so one
 * Checker can serve many inputs in turn.
 */
#include "lookupcheck.h"

#include "connection.h"
#include "fixture.h"
#include "lookup.h"
#include "query.h"

#include <QTemporaryDir>

#include <algorithm>

namespace LookupCheck {

namespace {

QString rtrimmed(QString text)
{
    // Takes off U+0020 alone; a no-break or ideographic space at the end stays and counts.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// The engine reads U+FFFE and U+FFFF as U+FFFD when it walks a LIKE operand,
// and folds only A-Z.
char32_t likeCharacter(char32_t c)
{
    if (c == 0xFFFE || c == 0xFFFF)
        return 0xFFFD;
    if (c >= U'A' && c <= U'Z')
        return c - U'A' + U'a';
    return c;
}

QString describeText(const QString &text)
{
    QStringList points;
    // Code points make blanks and invisible characters readable in a report: "A%" becomes [U+0041
    // U+0025].
    for (char32_t c : text.toUcs4())
        points << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return QLatin1Char('[') + points.join(QLatin1Char(' ')) + QLatin1Char(']');
}

QVariant s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

bool exactMatches(const QString &stored, const QString &text)
{
    // Blanks at the end do not count on either side, so "0571 " equals "0571"; blanks at the start
    // do.
    return rtrimmed(stored) == rtrimmed(text);
}

// Walks the pattern once; on a mismatch it goes back to the last % and lets
// it take one more character.
bool likeMatches(const QString &stored, const QString &pattern)
{
    // Compared by code point, so that _ takes a whole 😀 and not half of its surrogate pair.
    const QList<uint> s = stored.toUcs4();
    const QList<uint> p = pattern.toUcs4();
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    while (i < s.size()) {
        if (j < p.size() && p[j] == U'%') {
            star = j++;
            mark = i;
        } else if (j < p.size() && (p[j] == U'_' || likeCharacter(p[j]) == likeCharacter(s[i]))) {
            ++i;
            ++j;
        } else if (star >= 0) {
            // For "aab" against "%ab", the first a matches, then b fails on the second a; the walk
            // returns to the pattern's a with i = 1, and "ab" matches to the end.
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    // What is left of the pattern may match nothing, which only % can do; so "%%" matches an empty
    // text.
    while (j < p.size() && p[j] == U'%')
        ++j;
    return j == p.size();
}

QList<QVariantList> fixtureRows()
{
    const QVariant null;
    // The last column is an id of its own for each row, by which check recognises it. f2 and f21
    // are otherwise equal, so a lookup that drops duplicates is noticed.
    return {
        {s(u"杭州市"), s(u"浙江"), s(u"310000"), s(u"0571"), null, s(u"f0")},
        {s(u"西湖区"), s(u"浙江  "), s(u"310013"), s(u"0571 "), s(u"杭州市"), s(u"f1")},
        {s(u"ABC"), s(u"abc"), s(u"AbC"), s(u"a_c"), null, s(u"f2")},
        {s(u"100%纯"), s(u"50%"), s(u"1_0"), s(u"%"), null, s(u"f3")},
        {s(u""), s(u" "), s(u"  "), null, null, s(u"f4")},
        {s(u"ß"), s(u"ẞ"), s(u"Straße"), s(u"STRASSE"), null, s(u"f5")},
        {s(u"İstanbul"), s(u"istanbul"), s(u"ISTANBUL"), s(u"ı"), null, s(u"f6")},
        {s(u"😀"), s(u"a😀b"), s(u"😀😀"), s(u"𐀀"), null, s(u"f7")},
        {s(u"e\u0301"), s(u"é"), s(u"E"), s(u"e"), null, s(u"f8")},
        {s(u"tab\tx"), s(u"line\nx"), s(u"\\"), s(u"\\%"), null, s(u"f9")},
        {s(u"'"), s(u"\""), s(u":value"), s(u"?"), null, s(u"f10")},
        {s(u"[a-z]"), s(u"*"), s(u"a*"), s(u"?x"), null, s(u"f11")},
        {null, null, null, null, null, s(u"f12")},
        {s(u"  lead"), s(u"trail  "), s(u" both "), s(u"mid dle"), null, s(u"f13")},
        {s(u"0"), s(u"00"), s(u"0.0"), s(u"-0"), null, s(u"f14")},
        {s(u"x\u00a0"), s(u"x\u3000"), s(u"x "), s(u"x"), null, s(u"f15")},
        {s(u"\uFFFD"), s(u"a\uFFFDb"), s(u"\uFFFD\uFFFD"), s(u"\uFFFC"), null, s(u"f16")},
        {s(u"%_"), s(u"__"), s(u"%%"), s(u"_%_"), null, s(u"f17")},
        {s(u"中华人民共和国中央人民政府"), s(u"北京市东城区"), s(u"100000"), s(u"010"), null,
         s(u"f18")},
        {s(u"\u2028"), s(u"\r\n"), s(u"\u0085"), s(u"\u200b"), null, s(u"f19")},
        {s(u"\uFFFE"), s(u"\uFFFF"), s(u"a\uFFFFb"), s(u"\uFDD0"), null, s(u"f20")},
        {s(u"ABC"), s(u"abc"), s(u"AbC"), s(u"a_c"), null, s(u"f21")},
    };
}

struct Checker::Private
{
    // Declared first and so destroyed last, after the query and the connection to the file in it.
    QTemporaryDir dir;
    QList<QVariantList> rows = fixtureRows();
    bool onFile = true;
    TADOConnection connection;
    TADOQuery query;
};

Checker::Checker(const QString &connectionString)
    : d(std::make_unique<Private>())
{
    d->onFile = connectionString.isEmpty();
    if (d->onFile) {
        const QString path = d->dir.filePath(QStringLiteral("winsys.dll"));
        Fixture::makeCodeDatabase(path, d->rows);
        d->connection.setConnectionString(QStringLiteral("Data Source=") + path);
    } else {
        // Nothing is inserted here: the database named must already hold the rows of fixtureRows,
        // or the comparison fails.
        d->connection.setConnectionString(connectionString);
    }
    d->query.setConnection(&d->connection);
}

// Defined here, where Private is complete, as the unique_ptr needs in order to delete it.
Checker::~Checker() = default;

QString Checker::check(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return {};
    // The low two bits of the first byte choose the field, the next bit the match, and the other
    // bytes are the text in UTF-8. A first byte of 5 means field 1, contains; its upper five bits
    // are ignored.
    const TLookupRequest request = lookupRequest(
        TLookupField(data[0] & 3), (data[0] & 4) ? mmContains : mmExact,
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    // A % or _ in the text stays a wildcard: "1_0" gives "%1_0%", which also finds "1x0".
    const QString pattern = QLatin1Char('%') + request.Text + QLatin1Char('%');
    const QString what
        = QStringLiteral("%1 %2 %3")
              .arg(lookupColumn(request.Field),
                   request.Match == mmExact ? QStringLiteral("exact") : QStringLiteral("contains"),
                   describeText(request.Text));

    const Error error = RunLookup(d->query, request);
    // The engine cannot see past a U+0000 in a LIKE pattern, so a text that
    // holds one cannot be looked up faithfully: it must be refused. The file's
    // engine also refuses very long patterns; a server need not.
    const bool tooLong = request.Match == mmContains && pattern.toUtf8().size() > likePatternLimit;
    // The limit is held against UTF-8 bytes with both added % signs, so a text may have at most
    // likePatternLimit - 2 bytes. A U+0000 must be refused in an exact lookup too.
    const bool refused = request.Text.contains(QChar(0)) || (tooLong && d->onFile);
    if (refused) {
        // A refusal without a message counts as a failure as well.
        if (!error || error.message().isEmpty()) {
            return what
                + QStringLiteral(": ran and found %1 rows instead of being refused with a message")
                      .arg(d->query.recordCount());
        }
        return {};
    }
    if (error)
        return what + QStringLiteral(": failed: ") + error.message();

    QStringList expected;
    for (const QVariantList &row : d->rows) {
        // The field's number serves as the column index, so the order of fields and columns must
        // agree.
        const QVariant stored = row[int(request.Field)];
        // NULL matches nothing, not even the pattern "%%".
        if (stored.isNull())
            continue;
        if (request.Match == mmExact ? exactMatches(stored.toString(), request.Text)
                                     : likeMatches(stored.toString(), pattern))
            expected << row[5].toString();
    }
    QStringList found;
    for (int r = 0; r < d->query.recordCount(); ++r) {
        const QString id = d->query.value(r, 5).toString();
        found << id;
        const auto row
            = std::find_if(d->rows.cbegin(), d->rows.cend(),
                           [&](const QVariantList &candidate) { return candidate[5] == id; });
        if (row == d->rows.cend())
            return what + QStringLiteral(": a row that was never stored: ") + id;
        for (int c = 0; c < 6; ++c) {
            const QVariant value = d->query.value(r, c);
            // NULL and an empty text both read as an empty string, so being null is compared
            // separately.
            if (value.isNull() != (*row)[c].isNull() || value.toString() != (*row)[c].toString())
                return what
                    + QStringLiteral(": row %1 column %2 reads back changed").arg(id).arg(c);
        }
    }
    // The order of the rows found is not judged. Sorting keeps repeats, so a row returned twice
    // still differs from what is expected.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) {
        return what
            + QStringLiteral(": rows %1, expected %2")
                  .arg(found.join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
    }
    return {};
}

} // namespace LookupCheck

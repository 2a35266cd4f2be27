// mkscriptmap: the map from traditional to simplified characters that the
// program reads addresses by, from ICU's Hant-Hans transliterator, checked
// against the names of a code table so that no name changes.
//
// ICU converts character by character and knows nothing of place names: it turns
// 乾 into 干, so 乾安县 and 乾县 would be read as places that do not exist. A
// character that a name of the table holds is therefore never converted; the
// tool lists those it left out. Run by the data build on the default database;
// the program reads the committed copy of what it writes.

#include "sqlite/sqlite.h"

#include <sqlite3.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

void say(const QString &message)
{
    std::fprintf(stderr, "mkscriptmap: %s\n", message.toUtf8().constData());
}

Error readNames(const QString &path, QStringList *names)
{
    Sqlite::Database db;
    if (Error error = db.open(path, Sqlite::Database::ReadOnly))
        return error;
    Sqlite::Statement statement;
    int code = statement.prepare(db.get(), QStringLiteral("select 地区名称 from abcd"));
    if (code != SQLITE_OK)
        return Sqlite::failure(db.get(), code);
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
        if (text)
            *names << QString::fromUtf8(text);
    }
    return code == SQLITE_DONE ? Error() : Sqlite::failure(db.get(), code);
}

// The Han characters of the Basic Multilingual Plane that ICU writes otherwise in
// simplified script, one character for one.
QMap<QChar, QChar> icuMap(icu::Transliterator &hantHans)
{
    QMap<QChar, QChar> map;
    const auto ranges = {std::pair<char16_t, char16_t>{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}};
    for (const auto &[first, last] : ranges) {
        for (char32_t c = first; c <= last; ++c) {
            icu::UnicodeString text = icu::UnicodeString(UChar32(c));
            hantHans.transliterate(text);
            if (text.length() == 1 && text.charAt(0) != c)
                map.insert(QChar(char16_t(c)), QChar(char16_t(text.charAt(0))));
        }
    }
    return map;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: mkscriptmap CODE.db OUT.txt\n", stderr);
        return 2;
    }
    QStringList names;
    if (Error error = readNames(QString::fromLocal8Bit(argv[1]), &names)) {
        say(error.message());
        return 1;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> hantHans(
        icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        say(QStringLiteral("ICU has no Hant-Hans transliterator: %1")
                .arg(QLatin1String(u_errorName(status))));
        return 1;
    }
    QMap<QChar, QChar> map = icuMap(*hantHans);
    QSet<QChar> inNames;
    for (const QString &name : names) {
        for (const QChar c : name)
            inNames.insert(c);
    }
    QStringList kept;
    for (auto it = map.begin(); it != map.end();) {
        if (inNames.contains(it.key())) {
            kept << QString(it.key()) + QStringLiteral("→") + it.value();
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    say(QStringLiteral("%1 characters mapped; left as written, as names of the table hold "
                       "them: %2")
            .arg(map.size())
            .arg(kept.join(QLatin1Char(' '))));
    QByteArray out
        = "# 繁简对照: a traditional character and its simplified form, one pair a line.\n"
          "# Written by mkscriptmap (data/README.md) from ICU's Hant-Hans, leaving out\n"
          "# the characters that names of the default table hold; do not edit by hand.\n";
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out += (QString(it.key()) + it.value()).toUtf8() + '\n';
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) < 0 || !file.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return 1;
    }
    return 0;
}

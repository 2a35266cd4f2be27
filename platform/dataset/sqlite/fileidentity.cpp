#include "fileidentity.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <cstring>

namespace {

// The log index's header (its change count, the log's size and salts), how
// many of the log's frames have been copied back into the file, and how many
// a copy back set out to copy: that count moves before the file is written.
constexpr int indexHeaderSize = 48;
constexpr int backfilledOffset = 96;
constexpr int attemptedOffset = 128;
constexpr int indexRegionSize = 32768;

sqlite3_file *mainFile(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return nullptr;
    return file;
}

} // namespace

FileIdentity FileIdentity::at(const QString &path, bool resolve)
{
    FileIdentity file = at(QFile::encodeName(path));
    if (resolve && file.exists())
        file.resolved = QFileInfo(path).canonicalFilePath();
    return file;
}

namespace FileMarks {

bool usesLog(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    bool log = false;
    if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        log = qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "wal")
            == 0;
    }
    sqlite3_finalize(statement);
    return log;
}

QByteArray read(sqlite3 *db, bool log)
{
    sqlite3_file *file = mainFile(db);
    if (!file)
        return {};
    if (!log) {
        // The first 100 bytes: the change counter, the page count, the
        // version numbers, the schema cookie. A short file reads as zeros.
        QByteArray marks(100, '\0');
        file->pMethods->xRead(file, marks.data(), int(marks.size()), 0);
        return marks;
    }
    // Through a log, the file itself changes only when the log is copied
    // back, and that moves the index's count of frames copied back.
    QByteArray marks;
    volatile void *region = nullptr;
    if (file->pMethods->iVersion >= 2
        && file->pMethods->xShmMap(file, 0, indexRegionSize, 0, &region) == SQLITE_OK && region) {
        const auto *index = static_cast<const volatile char *>(region);
        marks.resize(indexHeaderSize + 8);
        for (int i = 0; i < indexHeaderSize; ++i)
            marks[i] = index[i];
        for (int i = 0; i < 4; ++i) {
            marks[indexHeaderSize + i] = index[backfilledOffset + i];
            marks[indexHeaderSize + 4 + i] = index[attemptedOffset + i];
        }
    }
    return marks;
}

bool settled(const QByteArray &marks, bool log)
{
    return !log || marks.mid(indexHeaderSize, 4) == marks.mid(indexHeaderSize + 4, 4);
}

quint64 digest(sqlite3 *db)
{
    sqlite3_file *file = mainFile(db);
    sqlite3_int64 size = 0;
    if (!file || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return 0;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    size_t sum = size_t(size);
    for (sqlite3_int64 offset = 0; offset < size; offset += chunk.size()) {
        const int length = int(qMin<sqlite3_int64>(chunk.size(), size - offset));
        // A short read fills the rest with zeros.
        file->pMethods->xRead(file, chunk.data(), length, offset);
        sum = qHashBits(chunk.constData(), size_t(length), sum);
    }
    return sum;
}

// A read-only connection of the process's own engine: its locks are the
// process's, which the engine keeps apart from the caller's, and closing it
// drops none of theirs.
Digest digestApart(const QByteArray &path, int busyTimeoutMs)
{
    Digest digest;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)
                == SQLITE_OK) {
            digest.marks = read(db, false);
            digest.file = FileIdentity::at(path);
            digest.value = FileMarks::digest(db);
            digest.taken = !usesLog(db) && read(db, false) == digest.marks;
        }
    }
    sqlite3_close_v2(db);
    return digest;
}

} // namespace FileMarks

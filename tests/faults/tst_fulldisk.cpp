// A save onto a full disk: the engine's files, the database and its journal
// or log, may grow by a few pages in all, then no more. The save must be
// refused with a message, the row must stay as the user typed it, nothing
// stored may change, and once there is room the same save goes through.

#include "connection.h"
#include "fixture.h"
#include "query.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>

using Row = QVariantList;

namespace {

// A disk with little room, put under the engine as its default file system
// (the engine's own VFS interface), so that the program's connection, opened
// after it, writes through it: a write that would make a file longer than the
// room left allows fails as a full disk fails, and deleting or shortening a
// file gives its room back. Everything else is the platform's file system.
namespace FullDisk {

sqlite3_vfs *platform = nullptr;
sqlite3_vfs disk;
sqlite3_io_methods methods;
sqlite3_int64 room = -1; // bytes; -1: as much as is wanted

struct File
{
    sqlite3_file base;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real();
}

int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    sqlite3_int64 size = 0;
    if (room >= 0 && real(file)->pMethods->xFileSize(real(file), &size) == SQLITE_OK) {
        const sqlite3_int64 growth = offset + amount - size;
        if (growth > room)
            return SQLITE_FULL;
        if (growth > 0)
            room -= growth;
    }
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

int truncate(sqlite3_file *file, sqlite3_int64 length)
{
    sqlite3_int64 size = 0;
    if (room >= 0 && real(file)->pMethods->xFileSize(real(file), &size) == SQLITE_OK
        && size > length)
        room += size - length;
    return real(file)->pMethods->xTruncate(real(file), length);
}

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *own = reinterpret_cast<File *>(file);
    own->base.pMethods = nullptr;
    const int rc = platform->xOpen(platform, name, own->real(), flags, outFlags);
    if (rc != SQLITE_OK || !own->real()->pMethods)
        return rc;
    // The platform's methods but for the two that make files longer or shorter;
    // the version is the platform's, so that the log's shared memory works.
    methods = *own->real()->pMethods;
    methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
    methods.xRead = [](sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    };
    methods.xWrite = write;
    methods.xTruncate = truncate;
    methods.xSync = [](sqlite3_file *f, int how) { return real(f)->pMethods->xSync(real(f), how); };
    methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) {
        return real(f)->pMethods->xFileSize(real(f), size);
    };
    methods.xLock
        = [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
    methods.xUnlock
        = [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
    methods.xCheckReservedLock = [](sqlite3_file *f, int *held) {
        return real(f)->pMethods->xCheckReservedLock(real(f), held);
    };
    methods.xFileControl = [](sqlite3_file *f, int op, void *argument) {
        return real(f)->pMethods->xFileControl(real(f), op, argument);
    };
    methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
    methods.xDeviceCharacteristics
        = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    methods.xShmMap = [](sqlite3_file *f, int region, int size, int extend, void volatile **map) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, map);
    };
    methods.xShmLock = [](sqlite3_file *f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
    methods.xShmUnmap
        = [](sqlite3_file *f, int drop) { return real(f)->pMethods->xShmUnmap(real(f), drop); };
    methods.xFetch = [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **page) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, page);
    };
    methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    };
    own->base.pMethods = &methods;
    return rc;
}

int remove(sqlite3_vfs *, const char *name, int syncFolder)
{
    struct stat info = {};
    if (room >= 0 && ::stat(name, &info) == 0)
        room += info.st_size;
    return platform->xDelete(platform, name, syncFolder);
}

// Made the default once; with room -1 it is the platform's file system.
void install()
{
    if (platform)
        return;
    platform = sqlite3_vfs_find(nullptr);
    disk = *platform;
    disk.zName = "quorvale-full-disk";
    disk.szOsFile = int(sizeof(File)) + platform->szOsFile;
    disk.xOpen = open;
    disk.xDelete = remove;
    sqlite3_vfs_register(&disk, 1);
}

} // namespace FullDisk

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void saveIntoAFileThatCannotGrow_data();
    void saveIntoAFileThatCannotGrow();
};

void TestFullDisk::saveIntoAFileThatCannotGrow_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("inserting");
    QTest::newRow("edit, rollback journal") << "delete" << false;
    QTest::newRow("new row, rollback journal") << "delete" << true;
    QTest::newRow("edit, write-ahead log") << "wal" << false;
    QTest::newRow("new row, write-ahead log") << "wal" << true;
}

void TestFullDisk::saveIntoAFileThatCannotGrow()
{
    QFETCH(QString, journal);
    QFETCH(bool, inserting);
    const QString big(40000, QChar(0x5730)); // about 30 pages of UTF-8
    int trials = 0;
    // The limit falls at different points of the save.
    for (int headroom : {0, 1, 2, 5, 10}) {
        const QString context = QStringLiteral("%1 free pages: ").arg(headroom);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("winsys.dll"));
        Fixture::makeCodeDatabase(path,
                                  {{"杭州市", "浙江", "310000", "0571"},
                                   {"北京市", "北京", "100000", "010"},
                                   {"合肥市", "安徽", "230000", "0551"}});
        Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);
        const QString everything = QStringLiteral("select rowid, * from abcd order by rowid");
        const QList<Row> before = Fixture::select(path, everything);

        FullDisk::install();
        Fixture::DataSet dataSet(path);
        TADOQuery &query = dataSet.query;
        query.setSQL({QStringLiteral("select * from abcd")});
        QVERIFY(!query.Open());
        const int pageSize
            = Fixture::select(path, QStringLiteral("pragma page_size")).value(0).value(0).toInt();
        FullDisk::room = sqlite3_int64(headroom) * pageSize;

        if (inserting) {
            QVERIFY(!query.append());
        } else {
            QVERIFY(!query.moveTo(1));
            QVERIFY(!query.edit());
        }
        const int row = query.currentRow();
        QVERIFY(!query.setFieldText(0, big));
        QVERIFY(!query.setFieldText(1, QStringLiteral("新省")));
        const DataSetState editing = query.state();

        const Error error = query.post();
        QVERIFY2(error, qPrintable(context + QStringLiteral("the save went through")));
        QVERIFY2(error.reason() == Error::DiskFull, qPrintable(context + error.message()));
        QCOMPARE(query.state(), editing);
        QCOMPARE(query.currentRow(), row);
        QCOMPARE(query.value(row, 0).toString(), big);
        QCOMPARE(query.value(row, 1).toString(), QStringLiteral("新省"));
        QCOMPARE(query.recordCount(), inserting ? 4 : 3);
        QCOMPARE(Fixture::select(path, everything), before);
        QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));

        FullDisk::room = -1;
        const Error retried = query.post();
        QVERIFY2(!retried, qPrintable(context + retried.message()));
        QCOMPARE(query.state(), DataSetState::Browse);
        const QList<Row> after = Fixture::select(path, everything);
        QCOMPARE(after.size(), inserting ? 4 : 3);
        const Row saved = inserting ? after.last() : after[1];
        QCOMPARE(saved[1].toString(), big);
        QCOMPARE(saved[2].toString(), QStringLiteral("新省"));
        // The other rows are as they were.
        for (int r = 0; r < before.size(); ++r) {
            if (inserting || r != 1)
                QCOMPARE(after[r], before[r]);
        }
        ++trials;
    }
    qInfo("%d saves refused for want of room, then saved", trials);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"

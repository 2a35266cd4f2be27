// The database file replaced, deleted or renamed while the program has it open,
// in both journal modes. A save is then refused with a message that says so,
// nothing is written to any file, the next lookup opens the file that is at
// the path now, and no log or shared-memory file of the old one is left for a
// file put at the path later to take up.

#include "connection.h"
#include "fixture.h"
#include "query.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using Row = QVariantList;

namespace {

const QString everything = QStringLiteral("select rowid, * from abcd order by rowid");

// A file unlike the first one page for page, so that pages of the one read
// as the other's show.
void makeOtherFile(const QString &path, const QString &journal)
{
    QList<Row> rows;
    for (int i = 0; i < 60; ++i)
        rows << Row{QStringLiteral("新文件%1").arg(i), QString(40, QChar(0x7701)),
                    QString::number(500000 + i), "0999"};
    Fixture::makeCodeDatabase(path, rows);
    Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);
}

} // namespace

class TestMovedFile : public QObject
{
    Q_OBJECT

private slots:
    void saveAfterTheFileWent_data();
    void saveAfterTheFileWent();
};

void TestMovedFile::saveAfterTheFileWent_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("fate");     // replaced, deleted, renamed
    QTest::addColumn<bool>("savedBefore"); // a save went through while the file was in place

    for (const char *journal : {"wal", "delete"}) {
        for (const char *fate : {"replaced", "deleted", "renamed"}) {
            for (bool savedBefore : {false, true}) {
                QTest::addRow("%s, %s%s", journal, fate, savedBefore ? ", after a save" : "")
                    << journal << fate << savedBefore;
            }
        }
    }
}

void TestMovedFile::saveAfterTheFileWent()
{
    QFETCH(QString, journal);
    QFETCH(QString, fate);
    QFETCH(bool, savedBefore);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winsys.dll"));
    const QString renamed = dir.filePath(QStringLiteral("renamed.dll"));
    const QString other = dir.filePath(QStringLiteral("other.db"));
    Fixture::makeCodeDatabase(path,
                              {{"杭州市", "浙江", "310000", "0571"},
                               {"北京市", "北京", "100000", "010"},
                               {"合肥市", "安徽", "230000", "0551"}});
    Fixture::exec(path, QStringLiteral("pragma journal_mode = ") + journal);
    makeOtherFile(other, journal);
    const QList<Row> otherRows = Fixture::select(other, everything);

    {
        Fixture::DataSet dataSet(path);
        TADOQuery &query = dataSet.query;
        query.setSQL({QStringLiteral("select * from abcd")});
        QVERIFY(!query.Open());
        if (savedBefore) {
            QVERIFY(!query.edit());
            QVERIFY(!query.setFieldText(1, QStringLiteral("先存的")));
            QVERIFY(!query.post());
        }
        const QList<Row> saved = Fixture::select(path, everything);

        QVERIFY(!query.moveTo(1));
        QVERIFY(!query.edit());
        QVERIFY(!query.setFieldText(2, QStringLiteral("999999")));

        if (fate == QLatin1String("replaced")) {
            QVERIFY(std::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(path).constData())
                    == 0);
        } else if (fate == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QFile::rename(path, renamed));
        }

        const Error error = query.post();
        QVERIFY2(error, "the save went through");
        QVERIFY2(error.reason() == Error::FileChanged, qPrintable(error.message()));
        QCOMPARE(query.state(), DataSetState::Edit);
        QCOMPARE(query.value(1, 2).toString(), QStringLiteral("999999"));
        const Error deleting = query.remove();
        QVERIFY2(deleting, "the deletion went through");
        QVERIFY2(deleting.reason() == Error::FileChanged, qPrintable(deleting.message()));

        // While the program still has the old file open, the file at the path
        // reads as itself, and a renamed file holds every save made before.
        if (fate == QLatin1String("replaced")) {
            QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
            QCOMPARE(Fixture::select(path, everything), otherRows);
        } else if (fate == QLatin1String("renamed")) {
            QCOMPARE(Fixture::integrity(renamed), QStringLiteral("ok"));
            QCOMPARE(Fixture::select(renamed, everything), saved);
        }

        // The next lookup opens the file that is there now.
        query.cancel();
        query.Close();
        const Error reopened = query.Open();
        if (fate == QLatin1String("replaced")) {
            QVERIFY2(!reopened, qPrintable(reopened.message()));
            QCOMPARE(query.recordCount(), otherRows.size());
            QCOMPARE(query.value(0, 0).toString(), QStringLiteral("新文件0"));
        } else {
            QVERIFY(reopened);
            QCOMPARE(reopened.reason(), Error::NotFound);
        }
    }

    // With the program's connection gone, nothing of the old file is left at
    // the path for a file put there later to take up.
    if (fate != QLatin1String("replaced")) {
        const QDir folder(dir.path());
        QCOMPARE(folder.entryList({QStringLiteral("winsys.dll*")}, QDir::AllEntries | QDir::System),
                 QStringList());
        makeOtherFile(other, journal);
        QVERIFY(QFile::copy(other, path));
    }
    QCOMPARE(Fixture::integrity(path), QStringLiteral("ok"));
    QCOMPARE(Fixture::select(path, everything), otherRows);
}

QTEST_GUILESS_MAIN(TestMovedFile)
#include "tst_movedfile.moc"

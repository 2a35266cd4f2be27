// The lookups on a server's table give the rows that they give on a file
// with the same rows: the fuzz target's seed inputs, and many more made here
// from the rows' own values, each checked against the comparison worked out
// without an engine (which the file's lookups pass too, in tst_lookupcorpus
// and under the fuzzer).

#include "codedatabase.h"
#include "fixture.h"
#include "lookupcheck.h"
#include "pgserver.h"
#include "serverload.h"
#include "verify.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray input(int field, bool contains, const QString &text)
{
    return char(field | (contains ? 4 : 0)) + text.toUtf8();
}

} // namespace

class TestServerCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookups_data();
    void lookups();

private:
    std::unique_ptr<PgServer> m_server;
    LookupCheck::Checker *m_checker = nullptr;
};

void TestServerCorpus::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    const QString uri = m_server->createDatabase(QStringLiteral("corpus"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rows.db"));
    Fixture::makeCodeDatabase(file, LookupCheck::fixtureRows());
    ServerLoad::Loaded loaded;
    QVERIFY_OK(ServerLoad::load(uri, file, false, &loaded));
    m_checker = new LookupCheck::Checker(CodeDatabase::serverConnectionString(uri));
}

void TestServerCorpus::cleanupTestCase()
{
    delete m_checker;
    m_server.reset();
}

void TestServerCorpus::lookups_data()
{
    QTest::addColumn<QByteArray>("input");
    const QDir corpus(QStringLiteral(QUORVALE_FUZZ_CORPUS));
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable("corpus " + name)) << file.readAll();
    }
    // Each stored value, whole and in pieces, with blanks, in the other case
    // and as a pattern, in every column and both matches.
    QRandomGenerator random(23);
    int made = 0;
    for (const QVariantList &row : LookupCheck::fixtureRows()) {
        for (int c = 0; c < 4; ++c) {
            const QString value = row[c].toString();
            const QStringList texts = {value,
                                       value + QStringLiteral("  "),
                                       QLatin1Char(' ') + value,
                                       value.toUpper(),
                                       value.toLower(),
                                       value.left(1),
                                       value.mid(1),
                                       value.left(value.size() / 2) + QLatin1Char('_'),
                                       QLatin1Char('%') + value.right(1)};
            for (const QString &text : texts) {
                const int field = random.bounded(4);
                for (bool contains : {false, true})
                    QTest::addRow("made %d", ++made) << input(field, contains, text);
            }
        }
    }
    // And texts of random characters from the rows.
    QString characters;
    for (const QVariantList &row : LookupCheck::fixtureRows()) {
        for (int c = 0; c < 4; ++c)
            characters += row[c].toString();
    }
    characters += QStringLiteral("%_ \\'");
    for (int i = 0; i < 300; ++i) {
        QString text;
        for (int n = random.bounded(5); n > 0; --n)
            text += characters[random.bounded(int(characters.size()))];
        QTest::addRow("random %d", i) << input(random.bounded(4), random.bounded(2), text);
    }
}

void TestServerCorpus::lookups()
{
    QFETCH(QByteArray, input);
    const QString failure = m_checker->check(
        reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(TestServerCorpus)
#include "tst_servercorpus.moc"

// The fuzz target's check over its seed inputs, and the comparisons it relies
// on against cases worked out by hand, for builds without the fuzzer.
#include "lookupcheck.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Table-driven tests: Qt Test runs each `_data` slot first and then the slot of the same name once
// per row. The exact and like rows test the two comparison functions by themselves, while the
// corpus rows go through the whole check.
class TestLookupCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exact_data();
    void exact();
    void like_data();
    void like();
    void corpus_data();
    void corpus();

private:
    // Created in initTestCase and deleted in cleanupTestCase. All corpus rows share it, as the
    // inputs of the fuzz target share its static one.
    LookupCheck::Checker *m_checker = nullptr;
    int m_inputs = 0;
};

void TestLookupCorpus::initTestCase()
{
    m_checker = new LookupCheck::Checker;
}

void TestLookupCorpus::cleanupTestCase()
{
    delete m_checker;
    qInfo("checked %d corpus inputs", m_inputs);
}

void TestLookupCorpus::exact_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "杭州"
                          << "杭州" << true;
    // Blanks at the end are ignored whichever side has more of them: two here against one.
    QTest::newRow("trailing blanks on both sides") << "a  "
                                                   << "a " << true;
    QTest::newRow("leading blank counts") << " a"
                                          << "a" << false;
    QTest::newRow("only U+0020 is trimmed") << "a\t"
                                            << "a" << false;
    QTest::newRow("no-break space is kept") << QString::fromUtf16(u"a\u00a0") << "a" << false;
    QTest::newRow("case counts") << "A"
                                 << "a" << false;
    // Once its trailing blanks are gone, a text of blanks alone equals the empty one.
    QTest::newRow("blank and empty") << "   "
                                     << "" << true;
    QTest::newRow("wildcards are plain") << "a_b"
                                         << "a%b" << false;
}

void TestLookupCorpus::exact()
{
    QFETCH(QString, stored);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(LookupCheck::exactMatches(stored, text), matches);
}

void TestLookupCorpus::like_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("substring") << "杭州市"
                               << "%州%" << true;
    QTest::newRow("no substring") << "杭州市"
                                  << "%广州%" << false;
    // Each `%` may stand for no characters at all, so even an empty text matches.
    QTest::newRow("percent matches nothing") << ""
                                             << "%%" << true;
    QTest::newRow("underscore needs one character") << ""
                                                    << "%_%" << false;
    // The emoji is a surrogate pair, two QChars in the string, yet a single `_` must take both.
    QTest::newRow("underscore is one astral character")
        << QString::fromUtf16(u"a😀b") << "a_b" << true;
    QTest::newRow("underscore is not two") << "axyb"
                                           << "a_b" << false;
    QTest::newRow("ASCII case is ignored") << "Straße"
                                           << "%STRA%" << true;
    // Only ASCII letters are folded, so the small and the capital sharp s stay different.
    QTest::newRow("other case is not") << "ß" << QString::fromUtf16(u"ẞ") << false;
    QTest::newRow("anchored at both ends") << "abc"
                                           << "b%" << false;
    // `%` has to take the first `a`; then `a`, `_` and `b` fit the remaining `aab`. A matcher that
    // settles on the first `a` it finds would fail here.
    QTest::newRow("backtracking") << "aaab"
                                  << "%a_b" << true;
    // Here `%` takes nothing: `a`, two characters for `__`, then `b` use up all four.
    QTest::newRow("backtracking fails") << "aaab"
                                        << "%a__b" << true;
    // The pattern needs at least four characters and the text has two.
    QTest::newRow("backtracking too far") << "ab"
                                          << "%a__b" << false;
    QTest::newRow("trailing blank counts") << "abc"
                                           << "%abc %" << false;
    QTest::newRow("backslash is plain") << "a\\b"
                                        << "%\\%" << true;
    // U+FFFF in the pattern is compared as U+FFFD, so it finds the stored U+FFFD.
    QTest::newRow("noncharacters read as U+FFFD")
        << QString::fromUtf16(u"\uFFFD") << QString::fromUtf16(u"%\uFFFF%") << true;
}

void TestLookupCorpus::like()
{
    QFETCH(QString, stored);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(LookupCheck::likeMatches(stored, pattern), matches);
}

void TestLookupCorpus::corpus_data()
{
    QTest::addColumn<QByteArray>("input");
    const QDir corpus(QStringLiteral(QUORVALE_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // Without this, a wrong or empty folder would leave no inputs to check and the failure would
    // go unnoticed.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The row bears the file's name, so a failing input can be found in the corpus folder.
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

void TestLookupCorpus::corpus()
{
    QFETCH(QByteArray, input);
    // Counted before the check, so the total at the end includes failing inputs.
    ++m_inputs;
    // An empty string means that the check passed; otherwise it holds the text shown as the
    // failure.
    const QString failure = m_checker->check(
        reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Runs the tests without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLookupCorpus)
#include "tst_lookupcorpus.moc"

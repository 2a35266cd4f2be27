// What the dataset reads from a statement's text before the engine sees it:
// the named parameters, and whether the rows can be written back through.
// Quotes and comments hide what they hold.

#include "statementtext.h"

#include <QTest>

// The functions under test work from the text alone, so no database is opened and the tables and
// columns named in the statements need not exist.
class TestStatementText : public QObject
{
    Q_OBJECT

private slots:
    void parameterNames_data();
    void parameterNames();
    void withNumberedParameters_data();
    void withNumberedParameters();
    void selectsTableRows_data();
    void selectsTableRows();
    void readsOneSource_data();
    void readsOneSource();
    void withLeadingColumn_data();
    void withLeadingColumn();
};

void TestStatementText::parameterNames_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one") << "select * from abcd where a = :value" << QStringList{"value"};
    // The order is that of first use, not of the alphabet, and the second :b adds nothing.
    QTest::newRow("each once, in order") << "select :b, :a, :b" << QStringList{"b", "a"};
    // All four ways of quoting hide a colon: single and double quotes, brackets and backticks.
    // Only :v stands outside them.
    QTest::newRow("in quotes") << "select ':x', \":y\", [:z], `:w` from t where a = :v"
                               << QStringList{"v"};
    // The line comment ends at the line break, so :y after it counts, while the block comment
    // hides :z.
    QTest::newRow("in comments") << "select 1 -- :x\n, :y /* :z */ from t" << QStringList{"y"};
    QTest::newRow("a colon alone") << "select a : b from t" << QStringList{};
    // Neither colon of a cast begins a parameter, or text would be taken for a name.
    QTest::newRow("a cast") << "select a::text, :b" << QStringList{"b"};
    QTest::newRow("beyond ASCII") << "select * from abcd where 省市名 = :省" << QStringList{"省"};
    // A quote left open hides everything to the end of the text, as does the open comment in the
    // next row; the scan must stop there and find no names.
    QTest::newRow("unterminated quote") << "select ':x from t" << QStringList{};
    QTest::newRow("unterminated comment") << "select 1 /* :x" << QStringList{};
}

void TestStatementText::parameterNames()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QCOMPARE(StatementText::parameterNames(sql), names);
}

void TestStatementText::withNumberedParameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    // One name keeps one number however often it is used, so its value is handed over once.
    QTest::newRow("one, twice") << "select * from t where rtrim(a) = rtrim(:value) or b = :value"
                                << "select * from t where rtrim(a) = rtrim($1) or b = $1";
    // The numbers follow the order in which parameterNames lists the names: it gives b, a for this
    // text, so b is $1 and a is $2. Values bound in that order meet their places.
    QTest::newRow("in order of first use") << "select :b, :a, :b"
                                           << "select $1, $2, $1";
    // Hidden names use up no number: :x and :y are passed over and :z is still $1. The hidden text
    // comes out as it went in.
    QTest::newRow("quotes, comments and casts stay") << "select ':x', a::text -- :y\n, :z"
                                                     << "select ':x', a::text -- :y\n, $1";
    QTest::newRow("none") << "select 1"
                          << "select 1";
}

void TestStatementText::withNumberedParameters()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QCOMPARE(StatementText::withNumberedParameters(sql), numbered);
}

void TestStatementText::selectsTableRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("tableRows");
    QTest::newRow("plain") << "select * from abcd" << true;
    QTest::newRow("any case and blanks") << "  SeLeCt\n* from abcd" << true;
    QTest::newRow("criterion") << "select * from abcd where 地区名称 = :value collate rtrim"
                               << true;
    // A distinct or grouped row can stand for several rows of the table, so there is no single one
    // to write back to.
    QTest::newRow("distinct") << "select distinct 省市名 from abcd" << false;
    QTest::newRow("grouped") << "select count(*) from abcd group by 省市名" << false;
    QTest::newRow("union") << "select a from t union select b from t" << false;
    QTest::newRow("except") << "select a from t except select b from t" << false;
    // Refused as well, although a window function leaves one result row for each table row.
    QTest::newRow("window") << "select row_number() over (order by a) from t" << false;
    QTest::newRow("common table expression") << "with c as (select 1) select * from c" << false;
    QTest::newRow("values") << "values (1)" << false;
    // The first word must be select as a whole; a word that merely begins with it does not count.
    QTest::newRow("not a select") << "selectx from t" << false;
    // The refused words count only as words of the statement. Inside a text, a quoted name or a
    // comment they leave the answer true, as these last three rows show.
    QTest::newRow("refused words in a text")
        << "select * from abcd where a = 'group union'" << true;
    QTest::newRow("refused words in a name") << "select \"group\" from abcd" << true;
    QTest::newRow("refused words in a comment") << "select * from abcd -- distinct" << true;
}

void TestStatementText::selectsTableRows()
{
    QFETCH(QString, sql);
    QFETCH(bool, tableRows);
    QCOMPARE(StatementText::selectsTableRows(sql), tableRows);
}

void TestStatementText::readsOneSource_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("one");
    QTest::newRow("one table") << "select * from abcd" << true;
    QTest::newRow("columns listed") << "select a, b from abcd where c = 1" << true;
    // One table under two names is still two sources, since each result row joins two of its rows.
    QTest::newRow("two tables") << "select * from abcd a, abcd b" << false;
    QTest::newRow("a join") << "select * from abcd join t on 1" << false;
    // The comma lies inside parentheses and belongs to the subquery's own list, so the outer
    // statement still reads one source.
    QTest::newRow("a list in a subquery")
        << "select * from abcd where x in (select y from t, u)" << true;
    QTest::newRow("a comma in a text") << "select * from abcd where a = ','" << true;
    // Commas after the source's clause has ended, like those between columns before it, separate
    // no tables.
    QTest::newRow("order after the source") << "select * from abcd order by a, b" << true;
    QTest::newRow("join in a name") << "select * from \"join\"" << true;
}

void TestStatementText::readsOneSource()
{
    QFETCH(QString, sql);
    QFETCH(bool, one);
    QCOMPARE(StatementText::readsOneSource(sql), one);
}

void TestStatementText::withLeadingColumn_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The select at the start is written anew in capitals with the column after it; what follows
    // the keyword is kept.
    QTest::newRow("plain") << "select * from abcd"
                           << "SELECT _rowid_, * from abcd";
    QTest::newRow("leading blanks and case") << "  Select\ta from t"
                                             << "SELECT _rowid_, a from t";
    // The inner select must stay as it is: with a second column, b could no longer be compared
    // with its rows.
    QTest::newRow("a later select stays")
        << "select a from t where b in (select c from u)"
        << "SELECT _rowid_, a from t where b in (select c from u)";
}

void TestStatementText::withLeadingColumn()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(StatementText::withLeadingColumn(sql, QStringLiteral("_rowid_")), expected);
}

QTEST_GUILESS_MAIN(TestStatementText)
#include "tst_statementtext.moc"

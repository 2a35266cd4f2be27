#include "fixture.h"
#include "htmltable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// What a spreadsheet makes of the answers: LibreOffice Calc, headless, reads
// quorvale-find's .xlsx and CSV and the clipboard's HTML table, and writes
// each back as CSV. Codes with a leading zero come back as written, and no
// text that begins as a formula does is evaluated.
class TestSpreadsheets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workbookAndClipboardTableKeepEveryCell();
    void csvEvaluatesNothing();

private:
    QStringList find(const QStringList &arguments);
    // Calc's reading of each file, as rows of cells; one run of Calc for all.
    QList<QList<QStringList>> readBack(const QStringList &files, const QString &inputFilter = {});

    QTemporaryDir m_dir;
    QString m_db;
    QList<QStringList> m_written; // the answers' cells, as the tool has them
};

static const QStringList inputs
    = {"北京东城区", "呼和浩特", "010000", "=1+1", "+1+1", "-1+1", "@SUM(1;2)", "0471-6666666"};

void TestSpreadsheets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath("codes.db");
    Fixture::makeCodeDatabase(
        m_db,
        {
            {"北京市", "北京", "100000", "010", QVariant(), "110000"},
            {"东城区", "北京", "100010", "010", "北京市", "110101"},
            {"呼和浩特市", "内蒙古", "010000", "0471", "内蒙古自治区", "150100"},
        });
    // Tab-separated text has no quoting: each line splits into its cells.
    const QStringList tsv = find(QStringList{"--format", "tsv", "--"} + inputs);
    QVERIFY(tsv.size() > inputs.size());
    for (const QString &line : tsv) {
        QStringList cells = line.split('\t');
        // The apostrophe that guards a formula there is no part of the text.
        for (QString &cell : cells) {
            if (cell.startsWith('\''))
                cell.remove(0, 1);
        }
        m_written << cells;
    }
    QCOMPARE(m_written[1].value(1), QStringLiteral("北京东城区"));
    QCOMPARE(m_written[1].value(7), QStringLiteral("010"));
}

QStringList TestSpreadsheets::find(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUORVALE_FIND_PATH), QStringList{"--db", m_db} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Calc's CSV: comma-separated, quoted only where a cell needs it; no cell here
// holds a comma or a quote.
QList<QList<QStringList>> TestSpreadsheets::readBack(const QStringList &files,
                                                     const QString &inputFilter)
{
    const QString out = m_dir.filePath("calc");
    QStringList arguments
        = {"-env:UserInstallation=" + QUrl::fromLocalFile(m_dir.filePath("profile")).toString(),
           "--headless",
           "--convert-to",
           "csv:Text - txt - csv (StarCalc):44,34,76",
           "--outdir",
           out};
    if (!inputFilter.isEmpty())
        arguments << "--infilter=" + inputFilter;
    QProcess calc;
    calc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    calc.start("soffice", arguments + files);
    if (!calc.waitForFinished(120000) || calc.exitCode() != 0)
        return {};
    QList<QList<QStringList>> sheets;
    for (const QString &file : files) {
        QFile csv(QDir(out).filePath(QFileInfo(file).completeBaseName() + ".csv"));
        if (!csv.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> rows;
        for (const QString &line : QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts))
            rows << QString(line).remove('\r').split(',');
        sheets << rows;
    }
    return sheets;
}

void TestSpreadsheets::workbookAndClipboardTableKeepEveryCell()
{
    const QString workbook = m_dir.filePath("answers.xlsx");
    QVERIFY(find(QStringList{"--format", "xlsx", "-o", workbook, "--"} + inputs).isEmpty());
    QVERIFY(QFile::exists(workbook));
    // Calc opens HTML as a sheet when the name says spreadsheet.
    const QString table = m_dir.filePath("clipboard.xls");
    QFile html(table);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(HtmlTable::html(m_written[0], m_written.mid(1), {0}).toUtf8());
    html.close();

    const QList<QList<QStringList>> sheets = readBack({workbook, table});
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0], m_written); // 010, 010000, =1+1 ... all as written
    QCOMPARE(sheets[1], m_written);
}

// Opened as it comes, the CSV loses the zeros of codes (the README says how
// to keep them) but evaluates no input; opened with its columns as text, as
// the README says, every cell is as written, the guarding apostrophe shown.
void TestSpreadsheets::csvEvaluatesNothing()
{
    const QString path = m_dir.filePath("answers.csv");
    QVERIFY(find(QStringList{"--bom", "-o", path, "--"} + inputs).isEmpty());
    const QString csvFilter = "Text - txt - csv (StarCalc):44,34,76,1";
    QList<QList<QStringList>> sheets = readBack({path}, csvFilter);
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0].size(), m_written.size());
    QList<QStringList> guarded = m_written;
    for (int r = 1; r < guarded.size(); ++r) {
        const QString input = guarded[r].value(1);
        if (!QString("=+-@").contains(input.front()))
            continue;
        guarded[r][1] = "'" + input;
        QCOMPARE(sheets[0][r].value(1), guarded[r][1]);
    }

    QStringList textColumns;
    for (int c = 1; c <= m_written[0].size(); ++c)
        textColumns << QString::number(c) << "2";
    sheets = readBack({path}, csvFilter + "," + textColumns.join('/'));
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0], guarded);
}

QTEST_GUILESS_MAIN(TestSpreadsheets)
#include "tst_spreadsheets.moc"

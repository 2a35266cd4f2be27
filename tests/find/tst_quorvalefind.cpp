/*
 * Runs the quorvale-find program as a child process and checks its exit code, standard output and
 * standard error against a small table built anew before each test. A common helper starts the
 * program, feeds it input and splits what it wrote into lines, which the tests compare with what
 * the table's rows imply. The codes expected are 0 for a finished run, even one with lines it
 * could not read, 1 for answers that could not be written, and 2 for bad usage or a table that
 * cannot be opened. Tests that need device nodes, file size limits, /proc or a shell skip
 * themselves on Windows.
 */
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

// quorvale-find as a user runs it: texts as arguments or on standard input,
// each format, the table it chooses by itself, and what it says and returns
// for bad usage, a database it cannot open and lines it cannot read.
class TestQuorvaleFind : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void argumentsAsCsv();
    void standardInputWithBomAndCrlfAsTsv();
    void jsonLines();
    void csvQuotesWhatNeedsIt();
    void badLinesAreReportedAndSkipped();
    void badUsage_data();
    void badUsage();
    void databaseThatCannotBeOpened_data();
    void databaseThatCannotBeOpened();
    void tableOfTheMenuStart();
    void failedWritesAreTold_data();
    void failedWritesAreTold();
    void outputFileAppearsWhole();
    void outputFileAppearsOnlyWhenComplete();
    void outputOntoADeviceOrPipe_data();
    void outputOntoADeviceOrPipe();
    void outputOntoNul();
    void outputIntoAMissingFolder();
    void inputEncodings_data();
    void inputEncodings();
    void argumentInGbk();
    void cellsThatLookLikeFormulas_data();
    void cellsThatLookLikeFormulas();
    void byteOrderMarkOnRequest();
    void helpInChineseNamesTheDoubleDash();

private:
    // What one run left behind. exitCode stays -1 when the program did not start, ran past the
    // time limit or crashed, so it matches none of the codes the tests expect.
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QStringList err;
    };
    Run run(const QStringList &arguments, const QByteArray &input = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            const std::function<void()> &inChild = {});

    QTemporaryDir m_dir;
    QString m_db;
};

// Ten columns: the number, text and kind of the input, six fields of a matching row, and a reason
// when nothing matched. An input that matches several rows takes several lines under the same
// number.
static const QString header
    = QStringLiteral("行号,输入,识别为,省市名,所属地区,地区名称,邮政编码,电话区号,区划代码,说明");

// Qt Test calls this before each test function and again before each of its data rows, so the
// table is always a new one. m_dir lasts for the whole class, though, and other files made there
// stay until a test removes them.
void TestQuorvaleFind::init()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath(QStringLiteral("codes.db"));
    QFile::remove(m_db);
    // The fields here are 地区名称, 省市名, 邮政编码, 电话区号, 所属地区 and 区划代码, an order that differs from the
    // output's. 鼓楼区 is there twice, in two provinces, so that one name can match two rows, and
    // three rows share the area code 0571.
    Fixture::makeCodeDatabase(m_db,
                              {
                                  {"浙江省", "浙江", "310000", "0571", QVariant(), "330000"},
                                  {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
                                  {"西湖区", "浙江", "310012", "0571", "杭州市", "330106"},
                                  {"南京市", "江苏", "210000", "025", "江苏省", "320100"},
                                  {"鼓楼区", "江苏", "210009", "025", "南京市", "320106"},
                                  {"鼓楼区", "福建", "350001", "0591", "福州市", "350102"},
                              });
}

// Runs the tool to its end and returns its exit code and lines. An empty input still closes
// standard input, and inChild, where the platform has it, changes the child alone.
TestQuorvaleFind::Run TestQuorvaleFind::run(const QStringList &arguments, const QByteArray &input,
                                            const QProcessEnvironment &environment,
                                            const std::function<void()> &inChild)
{
    QProcess process;
    process.setProcessEnvironment(environment);
#ifndef Q_OS_WIN
    // The function runs in the child after QProcess has set up its standard streams and before the
    // program is loaded. What it does to descriptors, signals and limits therefore reaches the
    // tool and leaves the test process as it was.
    if (inChild)
        process.setChildProcessModifier(inChild);
#else
    Q_UNUSED(inChild);
#endif
    // With -c as the first argument the list goes to the shell instead: the next string is the
    // script, the one after it becomes $0 and the rest $1 onwards.
    const bool throughShell = arguments.value(0) == "-c";
    process.start(throughShell ? QStringLiteral("/bin/sh") : QStringLiteral(QUORVALE_FIND_PATH),
                  arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // A tool that reads its texts from standard input needs to see the end of it, or it would wait
    // for more until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    // split() gives at least one piece, so last() below is valid. "a\n\nb\n" gives "a", "", "b"
    // and "": just the final empty piece is dropped, and blank lines in between still count. No
    // output at all ends as an empty list.
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    result.err = QString::fromUtf8(process.readAllStandardError()).split(u'\n');
    // Both end with a line break.
    if (result.out.last().isEmpty())
        result.out.removeLast();
    if (result.err.last().isEmpty())
        result.err.removeLast();
    return result;
}

void TestQuorvaleFind::argumentsAsCsv()
{
    Run result = run({"--db", m_db, "杭州市西湖区", "hello", "0571-88886666"});
    QCOMPARE(result.exitCode, 0);
    // The area code 0571 belongs to three rows, so the third text is answered three times under
    // number 3, by rising 区划代码. The text hello has no row: its six row fields are empty and the
    // reason follows the last comma.
    const QStringList expected = {
        header,
        "1,杭州市西湖区,地址,浙江,杭州市,西湖区,310012,0571,330106,",
        "2,hello,未识别,,,,,,,",
        "3,0571-88886666,固定电话,浙江,,浙江省,310000,0571,330000,",
        "3,0571-88886666,固定电话,浙江,浙江省,杭州市,310000,0571,330100,",
        "3,0571-88886666,固定电话,浙江,杭州市,西湖区,310012,0571,330106,",
    };
    // The size is checked first because the lines below index into the list.
    QCOMPARE(result.out.size(), expected.size());
    // The reason why hello names nothing is the recogniser's to word.
    QVERIFY(result.out[2].size() > expected[2].size());
    // Cutting the line back to its fixed part lets the whole list be compared in one go.
    result.out[2] = result.out[2].left(expected[2].size());
    QCOMPARE(result.out, expected);
    // The count goes to standard error, which keeps standard output to the table alone.
    QCOMPARE(result.err, QStringList{"共 3 行，识别 2 行，未识别 1 行"});
}

void TestQuorvaleFind::standardInputWithBomAndCrlfAsTsv()
{
    const Run result
        = run({"--format", "tsv", "--db", m_db}, "\xEF\xBB\xBF南京鼓楼区\r\n\r\n210009\r\n");
    QCOMPARE(result.exitCode, 0);
    const QStringList expected = {
        "行号\t输入\t识别为\t省市名\t所属地区\t地区名称\t邮政编码\t电话区号\t区划代码\t说明",
        "1\t南京鼓楼区\t地址\t江苏\t南京市\t鼓楼区\t210009\t025\t320106\t",
        "2\t\t未识别\t\t\t\t\t\t\t",
        "3\t210009\t邮政编码\t江苏\t南京市\t鼓楼区\t210009\t025\t320106\t",
    };
    QCOMPARE(result.out.size(), expected.size());
    // Only the start of the blank line's answer is compared, which leaves room for a reason after
    // the last tab.
    QVERIFY(result.out[2].startsWith(expected[2]));
    QCOMPARE(result.out.mid(0, 2), expected.mid(0, 2));
    QCOMPARE(result.out[3], expected[3]);
    QCOMPARE(result.err.last(), QStringLiteral("共 3 行，识别 2 行，未识别 1 行"));
}

void TestQuorvaleFind::jsonLines()
{
    const Run result = run({"--format=jsonl", "--db=" + m_db}, "鼓楼区\n西湖边散步\n");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 2); // one object per input line, no header
    QJsonParseError error;
    const QJsonObject first = QJsonDocument::fromJson(result.out[0].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(first.value("行号").toInt(), 1);
    QCOMPARE(first.value("输入").toString(), QStringLiteral("鼓楼区"));
    QCOMPARE(first.value("识别为").toString(), QStringLiteral("地址"));
    // Where csv repeats the line for each match, jsonl puts the matches into one array. 鼓楼区 gives
    // 320106 in 江苏 and then 350102 in 福建.
    const QJsonArray rows = first.value("行").toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].toObject().value("区划代码").toString(), QStringLiteral("320106"));
    QCOMPARE(rows[1].toObject().value("省市名").toString(), QStringLiteral("福建"));

    const QJsonObject second = QJsonDocument::fromJson(result.out[1].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(second.value("识别为").toString(), QStringLiteral("未识别"));
    // An unrecognised text still has its object, with an empty array and a reason, so the output
    // keeps one line for each input line.
    QVERIFY(second.value("行").toArray().isEmpty());
    QVERIFY(!second.value("说明").toString().isEmpty());
}

void TestQuorvaleFind::csvQuotesWhatNeedsIt()
{
    const Run result = run({"--db", m_db, "杭州, \"总部\""});
    QCOMPARE(result.exitCode, 0);
    // The comma and the quotation marks make the field a quoted one, with each mark inside
    // doubled. The quoting touches just the echoed text: 杭州 is still recognised in it.
    QCOMPARE(
        result.out.value(1),
        QStringLiteral("1,\"杭州, \"\"总部\"\"\",地址,浙江,浙江省,杭州市,310000,0571,330100,"));
}

void TestQuorvaleFind::badLinesAreReportedAndSkipped()
{
    QByteArray input = "杭州\n";
    input += "bad \xff\xfe bytes\n";
    input += QByteArray(1024 * 1024, 'a') + "\n";
    input += "南京";
    const Run result = run({"--db", m_db}, input);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 3);
    QVERIFY(result.out[1].startsWith("1,杭州,地址,"));
    // Skipped lines keep their numbers, so an answer can be matched to its input: 南京 is 4, not 2.
    // They count as unrecognised too, which makes the total 4, with 2 and 2.
    QVERIFY(result.out[2].startsWith("4,南京,地址,"));
    QCOMPARE(result.err.size(), 3);
    QVERIFY2(result.err[0].contains("第 2 行不是有效的 UTF-8"), qPrintable(result.err[0]));
    QVERIFY2(result.err[1].contains("第 3 行太长"), qPrintable(result.err[1]));
    QCOMPARE(result.err[2], QStringLiteral("共 4 行，识别 2 行，未识别 2 行"));
}

void TestQuorvaleFind::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("unknown format") << QStringList{"--format", "xml", "杭州"} << "不认识的格式 xml";
    QTest::newRow("unknown option") << QStringList{"--fast", "杭州"} << "不认识的选项 --fast";
    // A text that begins with a dash needs -- before it, as cellsThatLookLikeFormulas passes -1+2.
    QTest::newRow("text taken for an option") << QStringList{"-杭州"} << "不认识的选项 -杭州";
    QTest::newRow("option without value") << QStringList{"--db"} << "选项 --db 缺少值";
    // A script's unset variable: not the installed table.
    QTest::newRow("empty database") << QStringList{"--db", "", "杭州"} << "选项 --db 缺少值";
    QTest::newRow("empty database, =") << QStringList{"--db=", "杭州"} << "选项 --db 缺少值";
    QTest::newRow("empty output") << QStringList{"-o", "", "杭州"} << "选项 -o 缺少值";
    QTest::newRow("unknown encoding")
        << QStringList{"--encoding", "big5", "杭州"} << "不认识的编码 big5";
    QTest::newRow("bom for json") << QStringList{"--bom", "--format", "jsonl", "杭州"}
                                  << "--bom 只用于 csv 和 tsv";
    QTest::newRow("both tables") << QStringList{"--db", "a.db", "--connection", "postgresql:///x"}
                                 << "只能给一个";
}

void TestQuorvaleFind::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const Run result = run(arguments);
    // The complaint stands in the first line of standard error and the usage text goes there too,
    // so a script that reads standard output gets nothing it could take for answers.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.value(0).contains(said), qPrintable(result.err.join(u'\n')));
    QVERIFY(result.err.join(u'\n').contains("用法: quorvale-find"));
}

void TestQuorvaleFind::databaseThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("why");

    QTest::newRow("missing") << "nowhere.db" << QByteArray() << "不存在";
    QTest::newRow("no database") << "notes.txt" << QByteArray(8192, 'x') << "不是";
}

void TestQuorvaleFind::databaseThatCannotBeOpened()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString path = m_dir.filePath(file);
    // The block closes the file at its end, which writes out QFile's buffer before the tool opens
    // it.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Run result = run({"--db", path, "杭州"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    // One line naming the file and the reason, without the usage text that badUsage expects under
    // the same exit code.
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err[0].contains(path) && result.err[0].contains(why),
             qPrintable(result.err[0]));
}

// Without --db or --connection: the settings' server first, then the user's
// copy in the data folder; it says which on standard error.
void TestQuorvaleFind::tableOfTheMenuStart()
{
#ifdef Q_OS_WIN
    QSKIP("the user's data folder comes from Windows (%LOCALAPPDATA%), not from XDG_DATA_HOME");
#endif
    // The folders for data and settings both point into a temporary one, so the test neither reads
    // nor changes those of the user who runs it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));

    const QString copy = home.filePath("data/quorvale/winsys.dll");
    // QFile::copy does not make missing folders. The copy is the test's own database, whatever the
    // ending of its name suggests.
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(m_db, copy));
    Run result = run({"西湖区"}, {}, environment);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.value(0).contains("你的数据库 " + copy), qPrintable(result.err.value(0)));
    QCOMPARE(result.out.value(1),
             QStringLiteral("1,西湖区,地址,浙江,杭州市,西湖区,310012,0571,330106,"));

    // A server in the settings wins over the copy, even one that cannot be reached.
    const QString uri = "postgresql:///quorvale?host=" + home.filePath("nowhere");
    QVERIFY(QDir().mkpath(home.filePath("config/quorvale")));
    QFile settings(home.filePath("config/quorvale/quorvale.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[database]\nconnection=" + uri.toUtf8() + "\n");
    // Closing writes out the buffer: the tool has to find the connection line when it starts.
    settings.close();
    result = run({"西湖区"}, {}, environment);
    // The host in the address is a folder that does not exist, where a Unix socket would be looked
    // for, so the connection fails without any network. The copy that answered a moment ago must
    // not step in: the user would get answers from another table than the one chosen in the
    // settings.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.value(0).contains("设置中的服务器上的代码表 " + uri),
             qPrintable(result.err.join(u'\n')));
    QVERIFY2(result.err.value(1).contains("无法读取"), qPrintable(result.err.join(u'\n')));
}

// The ways in which writing the answers fails. FullFile is the one that uses -o; the other two
// spoil standard output itself.
enum class Output { DevFull, Closed, FullFile };

// Standard output onto /dev/full or closed, and -o onto a disk that is full
// (a file-size limit of 100 bytes, less than the header line: the system
// refuses the writes beyond it).
void TestQuorvaleFind::failedWritesAreTold_data()
{
    QTest::addColumn<Output>("output");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("why");

    // One line can sit in a buffer until the end, so its failure may show only when the buffer is
    // written out; 20000 lines fail in the middle of the run. Both have to be reported.
    QTest::newRow("/dev/full, one line") << Output::DevFull << "csv" << 1 << "No space left";
    QTest::newRow("/dev/full, many lines") << Output::DevFull << "tsv" << 20000 << "No space left";
    QTest::newRow("/dev/full, xlsx") << Output::DevFull << "xlsx" << 1 << "No space left";
    QTest::newRow("closed") << Output::Closed << "csv" << 1 << "标准输出已关闭";
    QTest::newRow("closed, json") << Output::Closed << "jsonl" << 100 << "标准输出已关闭";
    QTest::newRow("full disk, csv") << Output::FullFile << "csv" << 20000 << "File too large";
    QTest::newRow("full disk, one line") << Output::FullFile << "tsv" << 1 << "File too large";
    QTest::newRow("full disk, xlsx") << Output::FullFile << "xlsx" << 40000 << "File too large";
}

void TestQuorvaleFind::failedWritesAreTold()
{
#ifdef Q_OS_WIN
    QSKIP("/dev/full, a closed descriptor given to the child and a file size limit (RLIMIT_FSIZE) "
          "are POSIX only");
#else
    QFETCH(Output, output);
    QFETCH(QString, format);
    QFETCH(int, lines);
    QFETCH(QString, why);
    QByteArray input;
    for (int i = 0; i < lines; ++i)
        input += "杭州西湖区\n";
    const QString file = m_dir.filePath("answers.out");
    QStringList arguments = {"--db", m_db, "--format", format};
    if (output == Output::FullFile)
        arguments << "-o" << file;
    const Run result = run(arguments, input, QProcessEnvironment::systemEnvironment(), [output] {
        if (output == Output::DevFull) {
            // Opening /dev/full succeeds and each write to it fails for lack of space, so the
            // error comes from the writing.
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
        } else if (output == Output::Closed) {
            ::close(STDOUT_FILENO);
        } else {
            // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
            // lets the write fail with "File too large", an error the tool can report. Both the
            // ignored signal and the limit carry over into the program that is loaded next.
            std::signal(SIGXFSZ, SIG_IGN);
            // The header alone is 32 characters of three bytes, nine separators and a line break,
            // 106 bytes in all, so even the row with one line goes past the limit. Pipes are not
            // limited, and the message still gets out on standard error.
            const rlimit limit = {100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    QCOMPARE(result.exitCode, 1);
    const QString said = result.err.join(u'\n');
    const QString name = output == Output::FullFile ? file : QStringLiteral("标准输出");
    QVERIFY2(said.contains("无法写入") && said.contains(name) && said.contains(why),
             qPrintable(said));
    QVERIFY2(!said.contains("共 "), qPrintable(said)); // no count as if all went well
    QVERIFY(!QFile::exists(file)); // no part of a file left where the answers were to be
#endif
}

void TestQuorvaleFind::outputFileAppearsWhole()
{
    const QString file = m_dir.filePath("answers.csv");
    const Run result = run({"--db", m_db, "-o", file, "杭州西湖区"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.isEmpty());
    QFile answers(file);
    QVERIFY(answers.open(QIODevice::ReadOnly));
    // Compared as bytes: no byte order mark, plain \n line breaks and one after the last answer.
    QCOMPARE(answers.readAll(),
             (header + "\n1,杭州西湖区,地址,浙江,杭州市,西湖区,310012,0571,330106,\n").toUtf8());
}

// While the answers are written, they go to another file; FILE itself
// appears with the last of them.
void TestQuorvaleFind::outputFileAppearsOnlyWhenComplete()
{
#ifdef Q_OS_WIN
    QSKIP("the file being written is found through /proc");
#else
    // A folder of its own, away from the database in m_dir, so that the search below and the final
    // listing meet the answers alone.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath("answers.csv");
    QProcess process;
    // No text is given, so the tool reads standard input, which stays open until
    // closeWriteChannel() below. The tool cannot finish before then, and that makes the check for
    // a missing FILE sure rather than a matter of timing.
    process.start(QStringLiteral(QUORVALE_FIND_PATH), {"--db", m_db, "-o", file});
    QVERIFY(process.waitForStarted());
    QByteArray input;
    for (int i = 0; i < 20000; ++i)
        input += "杭州西湖区\n";
    // write() may only queue the bytes, and 320000 of them are more than a pipe usually holds. The
    // wait below runs the event loop, which passes the rest on to the tool.
    process.write(input);
    // The file being written may have no name yet: it is found among the
    // process's open files.
    const QString openFiles = QStringLiteral("/proc/%1/fd").arg(process.processId());
    // Each entry in the process's fd folder is a link to an open file. stat() follows it to the
    // file itself, even one without a name, and a size above 0 shows that answers have reached it.
    const auto written = [&] {
        for (const QFileInfo &open : QDir(openFiles).entryInfoList(QDir::Files | QDir::System)) {
            struct stat status = {};
            if (open.symLinkTarget().startsWith(folder.path())
                && ::stat(QFile::encodeName(open.filePath()).constData(), &status) == 0
                && status.st_size > 0)
                return true;
        }
        return false;
    };
    // More than the tool holds back: the answers so far reach the disk.
    QTRY_VERIFY_WITH_TIMEOUT(written(), 30000);
    QVERIFY(!QFile::exists(file));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"answers.csv"});
    // Each answer line repeats its 16-byte input line and adds the row's fields, so a complete
    // file is larger than the whole input.
    QCOMPARE(QFileInfo(file).size() > qint64(input.size()), true);
#endif
}

// Windows' null device is written to as it is: a file made in its place
// would be refused for its name.
void TestQuorvaleFind::outputOntoNul()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' own device; outputOntoADeviceOrPipe makes devices of its own");
#else
    // The answers vanish in the device, so the count on standard error is what shows that the text
    // was looked up.
    const Run result = run({"--db", m_db, "-o", "NUL", "杭州西湖区"});
    const QString said = result.err.join(u'\n');
    QVERIFY2(result.exitCode == 0, qPrintable(said));
    QVERIFY(result.out.isEmpty());
    QVERIFY2(said.contains("识别 1 行"), qPrintable(said));
#endif
}

// A file that cannot be made is told before any line is read, on every
// platform: the one failed write a Windows test can cause.
void TestQuorvaleFind::outputIntoAMissingFolder()
{
    const QString file = m_dir.filePath("missing/answers.csv");
    const Run result = run({"--db", m_db, "-o", file, "杭州西湖区"});
    const QString said = result.err.join(u'\n');
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(said.contains("无法写入") && said.contains(file), qPrintable(said));
    QVERIFY2(!said.contains("共 "), qPrintable(said));
    // The tool must not make the missing folder on its own.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("missing")));
}

// What -o names. Pipe can be made by any user; the other three need a device node, and their rows
// are skipped unless the test runs as root.
enum class Node { NullDevice, FullDevice, LinkToNullDevice, Pipe };

// -o naming a device or a pipe writes to it, as the shell's > does; made here
// (char 1,3 is null, 1,7 is full), never the system's own.
void TestQuorvaleFind::outputOntoADeviceOrPipe_data()
{
    QTest::addColumn<Node>("node");
    QTest::addColumn<QString>("format");

    QTest::newRow("null device, csv") << Node::NullDevice << "csv";
    QTest::newRow("null device, xlsx") << Node::NullDevice << "xlsx";
    QTest::newRow("link to a null device") << Node::LinkToNullDevice << "tsv";
    QTest::newRow("full device, csv") << Node::FullDevice << "csv";
    QTest::newRow("full device, xlsx") << Node::FullDevice << "xlsx";
    QTest::newRow("pipe, csv") << Node::Pipe << "csv";
    QTest::newRow("pipe, jsonl") << Node::Pipe << "jsonl";
}

void TestQuorvaleFind::outputOntoADeviceOrPipe()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no device nodes or named pipes to make in a folder (mknod, mkfifo); "
          "outputOntoNul writes to its own device");
#else
    QFETCH(Node, node);
    QFETCH(QString, format);
    const QString device = m_dir.filePath("node");
    const QString link = m_dir.filePath("link");
    const QString received = m_dir.filePath("received");
    // The folder outlasts the data rows, and mkfifo() and mknod() fail on a name that is taken. A
    // file left in received could also pass for this run's answers.
    for (const QString &old : {device, link, received})
        QFile::remove(old);
    const QByteArray name = QFile::encodeName(device);
    if (node == Node::Pipe) {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else {
        if (::geteuid() != 0)
            QSKIP("device nodes are made by root");
        const dev_t number = ::makedev(1, node == Node::FullDevice ? 7 : 3);
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, number), 0);
    }
    if (node == Node::LinkToNullDevice)
        QVERIFY(QFile::link(device, link));
    const QString output = node == Node::LinkToNullDevice ? link : device;
    const QStringList arguments = {"--db", m_db, "--format", format, "-o", output, "杭州西湖区"};
    Run result;
    if (node == Node::Pipe) {
        // The reader gives up after a while should the pipe be gone.
        const QString script = QStringLiteral("pipe=$1; out=$2; shift 2; "
                                              "timeout 20 cat \"$pipe\" > \"$out\" & "
                                              "\"$0\" \"$@\"; status=$?; wait; exit $status");
        // The tool is $0, the pipe $1 and the file for its content $2; after shift 2, "$@" holds
        // the tool's own arguments. cat runs in the background because opening a pipe for writing
        // blocks until it has a reader. wait lets cat finish before the content is read, and
        // status keeps the tool's exit code rather than cat's.
        result = run(QStringList{"-c", script, QUORVALE_FIND_PATH, device, received} + arguments);
    } else {
        result = run(arguments);
    }
    const QString said = result.err.join(u'\n');
    if (node == Node::FullDevice) {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(said.contains("无法写入") && said.contains(output)
                     && said.contains("No space left"),
                 qPrintable(said));
    } else {
        QVERIFY2(result.exitCode == 0, qPrintable(said));
    }
    // An ordinary FILE is put in place once complete, and doing that here would replace the node
    // with a plain file. lstat() looks at the name itself, without following a link, and so shows
    // that the node is still there; the link is checked separately.
    struct stat status = {};
    QCOMPARE(::lstat(name.constData(), &status), 0);
    QVERIFY(node == Node::Pipe ? S_ISFIFO(status.st_mode) : S_ISCHR(status.st_mode));
    if (node == Node::LinkToNullDevice)
        QVERIFY(QFileInfo(link).isSymLink());
    if (node == Node::Pipe) {
        QFile answers(received);
        QVERIFY(answers.open(QIODevice::ReadOnly));
        QVERIFY(answers.readAll().contains("杭州西湖区"));
    }
#endif
}

// Each input holds 杭州 and 南京鼓楼区 in its encoding.
void TestQuorvaleFind::inputEncodings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("answered"); // the 输入 of each answer line
    QTest::addColumn<QString>("said");         // on standard error first, or nothing
    QTest::addColumn<int>("notes");            // lines on standard error before the count

    // Two bytes for each character: the first line is 4 bytes and a line break, so gbk.mid(5)
    // below starts at the second.
    const QByteArray gbk = "\xBA\xBC\xD6\xDD\n\xC4\xCF\xBE\xA9\xB9\xC4\xC2\xA5\xC7\xF8\n";
    const QStringList both = {"杭州", "南京鼓楼区"};
    // Without --encoding, lines that are not UTF-8 are read as GB18030, with one note even when
    // both lines are. Choosing gbk needs no note. Choosing utf-8 rules the other reading out, so
    // both lines are skipped with a note each, and there are no answers.
    QTest::newRow("GBK, found out") << QStringList() << gbk << both << "按 GB18030" << 1;
    QTest::newRow("GBK, chosen") << QStringList{"--encoding", "gbk"} << gbk << both << "" << 0;
    QTest::newRow("GBK among UTF-8")
        << QStringList() << "杭州\n" + gbk.mid(5) << both << "第 2 行不是 UTF-8" << 1;
    QTest::newRow("GBK, UTF-8 chosen") << QStringList{"--encoding=utf-8"} << gbk << QStringList()
                                       << "第 1 行不是有效的 UTF-8, 已跳过" << 2;
    const QString text = "杭州\r\n南京鼓楼区\r\n";
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    // Each UTF-16 unit is written low byte first and high byte first: 杭, U+676D, becomes 6D 67 in
    // le and 67 6D in be. The line breaks take two bytes as well, so the input cannot be split
    // into lines before it is decoded.
    for (const QChar c : text) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    QTest::newRow("UTF-16LE with BOM") << QStringList() << le << both << "" << 0;
    QTest::newRow("UTF-16BE with BOM") << QStringList() << be << both << "" << 0;
    QTest::newRow("CR only") << QStringList() << QByteArray("杭州\r南京鼓楼区\r") << both << ""
                             << 0;
    // The first \r ends 杭州 and the \r\n after it ends an empty line, which makes three lines.
    // Taking \r\r\n for one break would lose the empty one.
    QTest::newRow("CR, then CRLF") << QStringList() << QByteArray("杭州\r\r\n南京鼓楼区")
                                   << QStringList{"杭州", "", "南京鼓楼区"} << "" << 0;
}

void TestQuorvaleFind::inputEncodings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, answered);
    QFETCH(QString, said);
    QFETCH(int, notes);
    const Run result = run(QStringList{"--db", m_db, "--format", "tsv"} + arguments, input);
    QCOMPARE(result.exitCode, 0);
    QStringList inputs;
    // Collects each input once, though it may have several answer lines. With one text collected,
    // another line numbered 1 is a further match and is passed over, while number 2 is a new
    // input. This needs numbers without gaps, which the data rows give.
    for (const QString &line : result.out.mid(1)) {
        if (inputs.isEmpty() || line.section('\t', 0, 0).toInt() != inputs.size())
            inputs << line.section('\t', 1, 1);
    }
    QCOMPARE(inputs, answered);
    // The last line is the count; what stands before it are the notes.
    const QStringList told = result.err.mid(0, result.err.size() - 1);
    QCOMPARE(told.size(), notes);
    if (notes > 0)
        QVERIFY2(told[0].contains(said), qPrintable(told[0]));
}

// A text argument from a GBK terminal or script: given through a shell, as
// QProcess passes only UTF-8.
void TestQuorvaleFind::argumentInGbk()
{
#ifdef Q_OS_WIN
    QSKIP("a Windows program is given its arguments in UTF-16: no GBK bytes reach it");
#else
    // The octal escapes are the four GBK bytes of 杭州 that inputEncodings_data uses. printf makes
    // them inside the shell, so they reach the tool unchanged. exec puts the tool in the shell's
    // place, and the exit code is its own.
    const Run result
        = run({"-c", "exec \"$0\" --db \"$1\" \"$(printf '\\272\\274\\326\\335')\" 南京",
               QStringLiteral(QUORVALE_FIND_PATH), m_db});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.value(1),
             QStringLiteral("1,杭州,地址,浙江,浙江省,杭州市,310000,0571,330100,"));
    QVERIFY(result.out.value(2).startsWith("2,南京,地址,"));
    QVERIFY2(result.err.value(0).contains("第 1 行不是 UTF-8, 按 GB18030"),
             qPrintable(result.err.join('\n')));
#endif
}

void TestQuorvaleFind::cellsThatLookLikeFormulas_data()
{
    // A spreadsheet may take a cell that starts with one of these characters for a formula; the
    // apostrophe put before it makes it text. The first character decides, so 杭州=西湖 stays as it
    // is.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("csvCell");
    QTest::addColumn<QString>("tsvCell");

    QTest::newRow("=") << "=广灵县"
                       << "'=广灵县"
                       << "'=广灵县";
    QTest::newRow("+") << "+1+1"
                       << "'+1+1"
                       << "'+1+1";
    QTest::newRow("-") << "-1+2"
                       << "'-1+2"
                       << "'-1+2";
    QTest::newRow("@") << "@SUM(1)"
                       << "'@SUM(1)"
                       << "'@SUM(1)";
    // A tab inside a tsv cell would start a new column, so it becomes a space, while csv keeps it
    // and needs no quotes for it.
    QTest::newRow("tab") << "\t=1"
                         << "'\t=1"
                         << "' =1";
    // A carriage return could end the line: csv puts the cell in quotation marks and tsv turns it
    // into a space.
    QTest::newRow("carriage return") << "\r=1"
                                     << "\"'\r=1\""
                                     << "' =1";
    // The apostrophe is added before the quoting and so stands inside the quotation marks.
    QTest::newRow("comma too") << "=1,2"
                               << "\"'=1,2\""
                               << "'=1,2";
    QTest::newRow("= inside") << "杭州=西湖"
                              << "杭州=西湖"
                              << "杭州=西湖";
}

void TestQuorvaleFind::cellsThatLookLikeFormulas()
{
    QFETCH(QString, text);
    QFETCH(QString, csvCell);
    QFETCH(QString, tsvCell);
    // The -- is needed for -1+2, which would otherwise be refused as an unknown option.
    const Run csv = run({"--db", m_db, "--", text});
    QCOMPARE(csv.exitCode, 0);
    // run() splits the output at \n alone, so the \r kept in a quoted cell does not cut this line
    // short.
    QVERIFY2(csv.out.value(1).startsWith("1," + csvCell + ","), qPrintable(csv.out.value(1)));
    const Run tsv = run({"--db", m_db, "--format", "tsv", "--", text});
    QVERIFY2(tsv.out.value(1).startsWith("1\t" + tsvCell + "\t"), qPrintable(tsv.out.value(1)));
}

void TestQuorvaleFind::byteOrderMarkOnRequest()
{
    // Started without run(), because QString::fromUtf8 drops a leading byte order mark and the
    // check would not see it. The raw bytes must begin with the mark, directly before the header.
    QProcess process;
    process.start(QStringLiteral(QUORVALE_FIND_PATH), {"--db", m_db, "--bom", "杭州"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("\xEF\xBB\xBF" + header.toUtf8() + "\n"));
}

void TestQuorvaleFind::helpInChineseNamesTheDoubleDash()
{
    const Run result = run({"--help"});
    // Help that was asked for is a success and goes to standard output, unlike the usage text of
    // badUsage.
    QCOMPARE(result.exitCode, 0);
    const QString help = result.out.join('\n');
    QVERIFY2(help.startsWith("用法: ") && help.contains("[--] [文字 ...]"), qPrintable(help));
    for (const char *option : {"--db", "--connection", "--format", "-o", "--bom", "--encoding"})
        QVERIFY2(help.contains(option), qPrintable(option));
    QVERIFY(help.contains("xlsx"));
    // These are the English headings that Qt's own command line help would print.
    QVERIFY(!help.contains("Options") && !help.contains("Usage"));
}

QTEST_GUILESS_MAIN(TestQuorvaleFind)
#include "tst_quorvalefind.moc"

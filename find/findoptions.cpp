/*
 * Turns the raw bytes of a command line into FindOptions, or into a Chinese message saying what is
 * wrong. parse() decodes the arguments for QCommandLineParser, which takes only QString, and
 * afterwards fetches the original bytes back for file names and texts. The choices of format and
 * encoding come next, and the checks of options against each other last, since these need the
 * values already read. usage() describes the same options through describe(), so help and parsing
 * agree.
 */
#include "findoptions.h"

#include "answertable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QTranslator>

namespace {

// The parser's own words, which Qt has only in English unless a translation
// of Qt is installed.
class ParserWords : public QTranslator
{
public:
    // Qt asks this for each text by its English source, so the keys must equal Qt's wording
    // exactly. A text not in the table gives a null string, on which Qt turns to other translators
    // and at last to the English.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const QHash<QByteArray, QString> words = {
            {"Missing value after '%1'.", QStringLiteral("选项 %1 缺少值")},
            {"Unexpected value after '%1'.", QStringLiteral("选项 %1 不带值")},
            {"Usage: %1", QStringLiteral("用法: %1")},
            {"Options:", QStringLiteral("选项:")},
            {"Arguments:", QStringLiteral("参数:")},
            {"[options]", QStringLiteral("[选项]")},
        };
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        return words.value(sourceText);
    }
    // The words live in the code and are not loaded from a file, so the base class would call this
    // translator empty.
    bool isEmpty() const override { return false; }
};

// Qt would decode the arguments as UTF-8 and replace what is not; a text
// must reach the decoder as given. So an argument that is not UTF-8 enters
// the parser as a stand-in that names its place on the command line.
QString standIn(int i)
{
    // U+FDD0 is a Unicode noncharacter, not meant for ordinary text. The argument at index 2
    // becomes U+FDD0 followed by "2".
    return QStringLiteral("\uFDD0%1").arg(i);
}

QStringList decodedArguments(const QList<QByteArray> &given)
{
    QStringList arguments;
    for (int i = 0; i < given.size(); ++i) {
        // A new decoder for each argument, so that an error in one does not mark those after it.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(given[i]);
        arguments << (utf8.hasError() ? standIn(i) : text);
    }
    return arguments;
}

QByteArray givenBytes(const QString &argument, const QList<QByteArray> &given)
{
    for (int i = 0; i < given.size(); ++i) {
        if (argument == standIn(i))
            return given[i];
    }
    return argument.toUtf8();
}

const QString dbName = QStringLiteral("db");
const QString connectionName = QStringLiteral("connection");
const QString formatName = QStringLiteral("format");
const QString outputName = QStringLiteral("o");
const QString bomName = QStringLiteral("bom");
const QString encodingName = QStringLiteral("encoding");

// An option with a value name, the third item, takes a value; one without is a plain switch. Help
// is declared as an ordinary switch, so the parser just records it and the caller decides what to
// do.
void describe(QCommandLineParser *parser)
{
    parser->setApplicationDescription(
        QStringLiteral("在代码表中找出每段文字 (地址、电话号码、邮政编码) 所指的地区。\n"
                       "没有文字参数时从标准输入每行读一段, 读到就答。\n"
                       "不给 --db 或 --connection 时读取从菜单启动 Quorvale 时打开的代码表。\n"
                       "列: %1")
            .arg(AnswerTable::header().join(QLatin1Char(','))));
    parser->addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示这段说明")},
        {dbName, QStringLiteral("要读取的数据库文件 (只读, 从不写入)"), QStringLiteral("文件")},
        {connectionName, QStringLiteral("PostgreSQL 服务器上的代码表 (postgresql://主机/库?...)"),
         QStringLiteral("URI")},
        {formatName,
         QStringLiteral("csv (默认)、tsv、jsonl (每个输入行一个对象) 或 xlsx (文字单元格)"),
         QStringLiteral("格式")},
        {outputName, QStringLiteral("写入这个文件, 写完才出现 (不给时写到标准输出)"),
         QStringLiteral("文件")},
        {bomName,
         QStringLiteral("csv 和 tsv 以字节顺序标记开头, 中文 Windows 上的电子表格才认得 UTF-8")},
        {encodingName,
         QStringLiteral("标准输入的编码: auto (默认: UTF-8, 不是 UTF-8 的行按 GB18030)、utf-8 或 "
                        "gb18030 (gbk); 以字节顺序标记开头的 UTF-16 总是认得"),
         QStringLiteral("编码")},
    });
    parser->addPositionalArgument(QStringLiteral("文字"),
                                  QStringLiteral("要识别的文字; 以 - 开头的文字放在 -- 之后"),
                                  QStringLiteral("[--] [文字 ...]"));
}

// The parser gives the unknown name without dashes, so the arguments are searched for the way it
// was typed. For --fromat=csv the bare text is "fromat=csv", the part before the equals sign
// matches, and the message shows "--fromat". If no argument matches, the name is shown alone.
QString unknownOption(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QString name = parser.unknownOptionNames().value(0);
    for (const QString &argument : arguments) {
        const QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (argument.startsWith(QLatin1Char('-')) && bare.section(QLatin1Char('='), 0, 0) == name)
            return QStringLiteral("不认识的选项 %1").arg(argument.section(QLatin1Char('='), 0, 0));
    }
    return QStringLiteral("不认识的选项 %1").arg(name);
}

// --format and --encoding.
QString readChoices(const QCommandLineParser &parser, FindOptions *options)
{
    const QString format = parser.value(formatName);
    const QList<QPair<QString, FindOptions::Format>> formats = {{"csv", FindOptions::Csv},
                                                                {"tsv", FindOptions::Tsv},
                                                                {"jsonl", FindOptions::Jsonl},
                                                                {"xlsx", FindOptions::Xlsx}};
    // Empty means the option was not given, as parse() has already refused an empty value; the
    // format then keeps its default.
    bool known = format.isEmpty();
    for (const auto &[formatText, value] : formats) {
        if (format == formatText) {
            options->format = value;
            known = true;
        }
    }
    if (!known)
        return QStringLiteral("不认识的格式 %1 (可用 csv、tsv、jsonl、xlsx)").arg(format);
    if (parser.isSet(encodingName)) {
        const std::optional<TextDecoding::Choice> choice
            = TextDecoding::choiceNamed(parser.value(encodingName));
        if (!choice)
            return QStringLiteral("不认识的编码 %1 (可用 auto、utf-8、gb18030、gbk)")
                .arg(parser.value(encodingName));
        options->encoding = *choice;
    }
    return {};
}

} // namespace

namespace FindCommandLine {

// The headings of the help text are in Chinese once parse() has installed the translator, so
// parse() has to run first. The parser's first line is dropped and replaced by one with the fixed
// program name.
QString usage()
{
    QCommandLineParser parser;
    describe(&parser);
    // The parser names the program by the path it was started by.
    return QStringLiteral("用法: quorvale-find [选项] [--] [文字 ...]\n")
        + parser.helpText().section(QLatin1Char('\n'), 1);
}

// The first entry of the given list must be the program's name, because the parser skips it.
// Options may be partly filled when a message is returned.
QString parse(const QList<QByteArray> &given, FindOptions *options)
{
    // Static because the application keeps the pointer after this function returns.
    static ParserWords words;
    QCoreApplication::installTranslator(&words);
    QCommandLineParser parser;
    // Makes -bom mean --bom; by default Qt would read it as the three switches -b, -o and -m.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    describe(&parser);
    const QStringList arguments = decodedArguments(given);
    // Unlike process(), parse() neither prints nor exits, which leaves the message to the caller.
    if (!parser.parse(arguments)) {
        return parser.unknownOptionNames().isEmpty() ? parser.errorText()
                                                     : unknownOption(parser, arguments);
    }
    // Set before the checks below, so a request for help is known even when one of them returns a
    // message.
    options->help = parser.isSet(QStringLiteral("help"));
    // An empty value is a missing one: a script's unset variable names no file.
    for (const QString &name : {dbName, connectionName, formatName, outputName, encodingName}) {
        // Catches both --db= and an empty argument after --db, which the parser accepts. The later
        // tests can therefore take an empty string to mean that the option was not given.
        if (parser.isSet(name) && parser.value(name).isEmpty())
            return QStringLiteral("选项 %1%2 缺少值")
                .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    options->db = QFile::decodeName(givenBytes(parser.value(dbName), given));
    options->connection = parser.value(connectionName);
    options->output = QFile::decodeName(givenBytes(parser.value(outputName), given));
    options->bom = parser.isSet(bomName);
    if (const QString problem = readChoices(parser, options); !problem.isEmpty())
        return problem;
    for (const QString &text : parser.positionalArguments())
        options->texts << givenBytes(text, given);
    if (!options->db.isEmpty() && !options->connection.isEmpty())
        return QStringLiteral("--db 和 --connection 只能给一个");
    // Has to follow readChoices(), which sets the format; before it, the default csv would let
    // every --bom through.
    if (options->bom
        && (options->format == FindOptions::Jsonl || options->format == FindOptions::Xlsx))
        return QStringLiteral("--bom 只用于 csv 和 tsv");
    return {};
}

} // namespace FindCommandLine

// quorvale-find: the places that texts name (addresses, telephone numbers,
// postal codes), one answer line per named row of the code table.

#include "answertable.h"
#include "connection.h"
#include "console.h"
#include "tablechoice.h"
#include "tablerecogniser.h"
#include "textlines.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

void say(const QString &message)
{
    Console::writeUtf8(stderr, "quorvale-find: " + message.toUtf8() + '\n');
}

const char usageText[]
    = "usage: quorvale-find [--db FILE | --connection URI] [--format csv|tsv|jsonl] [TEXT ...]\n"
      "Finds the places that each TEXT names (an address, a telephone number, a postal\n"
      "code) in the code table. Without TEXT it reads one text per line from standard\n"
      "input (UTF-8) and answers each line as it comes.\n"
      "  --db FILE         the database file to read (never written)\n"
      "  --connection URI  the table on a PostgreSQL server (postgresql://host/db?...)\n"
      "  --format FORMAT   csv (the default), tsv, or jsonl (one object per input line)\n"
      "Without --db or --connection it reads the table that Quorvale opens when started\n"
      "from the menu. Columns: "
      "行号,输入,识别为,省市名,所属地区,地区名称,邮政编码,电话区号,区划代码\n";

int usage(const QString &problem)
{
    say(problem);
    Console::writeUtf8(stderr, usageText);
    return 2;
}

enum class Format { Csv, Tsv, Jsonl };

struct Options
{
    QString db;
    QString connection;
    Format format = Format::Csv;
    QList<QByteArray> texts;
    bool help = false;
};

// Empty when the arguments are good, else what is wrong with them.
QString parse(int argc, char **argv, Options *options)
{
    bool textsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (textsOnly || !arg.startsWith('-') || arg == "-") {
            options->texts << arg;
            continue;
        }
        if (arg == "--") {
            textsOnly = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        const qsizetype eq = arg.indexOf('=');
        const QByteArray name = eq < 0 ? arg : arg.left(eq);
        if (name != "--db" && name != "--connection" && name != "--format")
            return QStringLiteral("不认识的选项 %1").arg(QString::fromLocal8Bit(arg));
        QByteArray value;
        if (eq >= 0)
            value = arg.mid(eq + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return QStringLiteral("选项 %1 缺少值").arg(QString::fromLatin1(name));
        if (name == "--db")
            options->db = QFile::decodeName(value);
        else if (name == "--connection")
            options->connection = QString::fromLocal8Bit(value);
        else if (value == "csv")
            options->format = Format::Csv;
        else if (value == "tsv")
            options->format = Format::Tsv;
        else if (value == "jsonl")
            options->format = Format::Jsonl;
        else
            return QStringLiteral("不认识的格式 %1 (可用 csv、tsv、jsonl)")
                .arg(QString::fromLocal8Bit(value));
    }
    if (!options->db.isEmpty() && !options->connection.isEmpty())
        return QStringLiteral("--db 和 --connection 只能给一个");
    return {};
}

class Answers
{
public:
    Answers(Format format, const Recogniser &recogniser)
        : m_format(format)
        , m_recogniser(recogniser)
    {
        if (m_format != Format::Jsonl)
            write(formatted(AnswerTable::header(AnswerTable::WithDivisionCode)));
    }

    void answer(int lineNumber, const QString &text)
    {
        const Recognition recognition = m_recogniser.recognise(text);
        ++m_lines;
        ++(recognition.kind == Recognition::Nothing ? m_missed : m_found);
        if (m_format == Format::Jsonl) {
            write(AnswerTable::jsonLine(lineNumber, text, recognition, m_recogniser));
            return;
        }
        for (const QStringList &line : AnswerTable::lines(
                 lineNumber, text, recognition, m_recogniser, AnswerTable::WithDivisionCode))
            write(formatted(line));
    }

    // A line that could not be read: counted, not answered.
    void skip(int lineNumber, const QString &why)
    {
        std::fflush(stdout);
        say(QStringLiteral("第 %1 行%2, 已跳过").arg(lineNumber).arg(why));
        ++m_lines;
        ++m_missed;
    }

    void finish()
    {
        std::fflush(stdout);
        Console::writeUtf8(stderr,
                           QStringLiteral("共 %1 行，识别 %2 行，未识别 %3 行\n")
                               .arg(m_lines)
                               .arg(m_found)
                               .arg(m_missed)
                               .toUtf8());
    }

private:
    QString formatted(const QStringList &cells) const
    {
        return m_format == Format::Tsv ? AnswerTable::tsvLine(cells) : AnswerTable::csvLine(cells);
    }

    static void write(const QString &line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        Console::writeUtf8(stdout, bytes);
    }

    Format m_format;
    const Recogniser &m_recogniser;
    int m_lines = 0;
    int m_found = 0;
    int m_missed = 0;
};

QString tooLong()
{
    return QStringLiteral("太长 (超过 %1 字)").arg(Recogniser::maxTextLength);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Console::useBinaryStreams();
    QList<QByteArray> arguments = Console::arguments(argc, argv);
    std::vector<char *> argumentPointers;
    for (QByteArray &argument : arguments)
        argumentPointers.push_back(argument.data());
    Options options;
    if (const QString problem
        = parse(int(argumentPointers.size()), argumentPointers.data(), &options);
        !problem.isEmpty())
        return usage(problem);
    if (options.help) {
        Console::writeUtf8(stdout, usageText);
        return 0;
    }

    const TableChoice table = !options.db.isEmpty() ? TableChoices::file(options.db)
        : !options.connection.isEmpty()             ? TableChoices::server(options.connection)
                                                    : TableChoices::startedFromMenu();
    if (options.db.isEmpty() && options.connection.isEmpty())
        say(QStringLiteral("读取%1").arg(table.description));
    TADOConnection connection;
    connection.setConnectionString(table.connectionString);
    TableRecogniser recogniser;
    if (Error error = recogniser.update(connection)) {
        say(QStringLiteral("无法读取%1: %2").arg(table.description, error.message()));
        return 2;
    }

    Answers answers(options.format, *recogniser.recogniser());
    if (!options.texts.isEmpty()) {
        for (int i = 0; i < options.texts.size(); ++i) {
            QString text;
            if (!decodeUtf8(options.texts[i], &text))
                answers.skip(i + 1, QStringLiteral("不是有效的 UTF-8"));
            else if (text.size() > Recogniser::maxTextLength)
                answers.skip(i + 1, tooLong());
            else
                answers.answer(i + 1, text);
        }
    } else {
        // Each character takes at most four bytes.
        TextLines lines(STDIN_FILENO, qsizetype(Recogniser::maxTextLength) * 4,
                        [] { std::fflush(stdout); });
        TextLines::Line line;
        while (lines.next(&line)) {
            if (line.problem == TextLines::NotUtf8)
                answers.skip(line.number, QStringLiteral("不是有效的 UTF-8"));
            else if (line.problem == TextLines::TooLong
                     || line.text.size() > Recogniser::maxTextLength)
                answers.skip(line.number, tooLong());
            else
                answers.answer(line.number, line.text);
        }
    }
    answers.finish();
    return 0;
}

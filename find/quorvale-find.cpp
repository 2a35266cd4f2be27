// quorvale-find: the places that texts name (addresses, telephone numbers,
// postal codes), one answer line per named row of the code table.

#include "answeroutput.h"
#include "answertable.h"
#include "connection.h"
#include "console.h"
#include "delimitedtext.h"
#include "findoptions.h"
#include "tablechoice.h"
#include "tablerecogniser.h"
#include "textdecoding.h"
#include "textlines.h"
#include "xlsxtable.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

void say(const QString &message)
{
    Console::writeUtf8(stderr, "quorvale-find: " + message.toUtf8() + '\n');
}

int usage(const QString &problem)
{
    say(problem);
    Console::writeUtf8(stderr, FindCommandLine::usage().toUtf8());
    return 2;
}

// 行号 is the one column a spreadsheet may take for a number.
const QList<int> numberColumns = {0};

// Each text given ends in exactly one answer() or skip(), and finish() comes last. Text formats go
// to the output as they are answered; for xlsx the rows collect in a workbook, which reaches the
// output only in finish(). The recogniser and the output are held by reference and must outlive
// this object.
class Answers
{
public:
    Answers(const FindOptions &options, const Recogniser &recogniser, AnswerOutput &output)
        : m_format(options.format)
        , m_recogniser(recogniser)
        , m_output(output)
    {
        // writeCells() and finish() test this pointer, not the format, so it has to be set before
        // the header row is written below.
        if (m_format == FindOptions::Xlsx)
            m_xlsx = std::make_unique<XlsxTable>(numberColumns);
        // A byte order mark counts only as the very first bytes, so it goes ahead of the header.
        if (options.bom)
            m_output.write("\xEF\xBB\xBF");
        if (m_format != FindOptions::Jsonl)
            writeCells(AnswerTable::header());
    }

    void answer(int lineNumber, const QString &text)
    {
        const Recognition recognition = m_recogniser.recognise(text);
        ++m_lines;
        // The conditional picks the counter itself, so one of the two rises with m_lines and the
        // total stays the sum of found and missed.
        ++(recognition.kind == Recognition::Nothing ? m_missed : m_found);
        if (m_format == FindOptions::Jsonl) {
            writeLine(AnswerTable::jsonLine(lineNumber, text, recognition, m_recogniser));
            return;
        }
        // One text may give several rows, so the rows written can outnumber the lines counted.
        for (const QStringList &line :
             AnswerTable::lines(lineNumber, text, recognition, m_recogniser))
            writeCells(line);
    }

    // A line that could not be read: counted, not answered.
    void skip(int lineNumber, const QString &why)
    {
        // Pushes out the earlier answers first, so that on a shared terminal the message appears
        // after them.
        m_output.flush();
        say(QStringLiteral("第 %1 行%2, 已跳过").arg(lineNumber).arg(why));
        ++m_lines;
        ++m_missed;
    }

    // The counts only once every answer is where it was asked to go.
    Error finish()
    {
        // A false result has two sources: the workbook itself, noted in m_xlsxError, or a failed
        // write, which the output remembers.
        if (m_xlsx && !copyWorkbook())
            return m_xlsxError ? m_xlsxError : m_output.error();
        if (Error error = m_output.finish())
            return error;
        Console::writeUtf8(stderr,
                           QStringLiteral("共 %1 行，识别 %2 行，未识别 %3 行\n")
                               .arg(m_lines)
                               .arg(m_found)
                               .arg(m_missed)
                               .toUtf8());
        return {};
    }

    // Asked before each text, so that reading stops at the first failed write.
    bool failed() const { return bool(m_output.error()) || bool(m_xlsxError); }
    Error error() const { return m_xlsxError ? m_xlsxError : m_output.error(); }

private:
    void writeCells(const QStringList &cells)
    {
        if (m_xlsx)
            m_xlsx->addRow(cells);
        else if (m_format == FindOptions::Tsv)
            writeLine(DelimitedText::tsvLine(cells));
        else
            writeLine(DelimitedText::csvLine(cells));
    }

    void writeLine(const QString &line) { m_output.write(line.toUtf8() + '\n'); }

    // The workbook is completed in a file of its own and then copied in pieces of 64 KiB: one of
    // 150 KiB goes over as 64, 64 and 22.
    bool copyWorkbook()
    {
        if (Error error = m_xlsx->finish()) {
            m_xlsxError = Error::failure(
                QStringLiteral("无法写入%1: %2").arg(m_output.name(), error.message()));
            return false;
        }
        QFile file(m_xlsx->filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            m_xlsxError = Error::failure(
                QStringLiteral("无法读取写好的 xlsx 文件: %1").arg(file.errorString()));
            return false;
        }
        while (!file.atEnd()) {
            if (!m_output.write(file.read(64 * 1024)))
                return false;
        }
        return true;
    }

    FindOptions::Format m_format;
    const Recogniser &m_recogniser;
    AnswerOutput &m_output;
    std::unique_ptr<XlsxTable> m_xlsx;
    Error m_xlsxError;
    int m_lines = 0;
    int m_found = 0;
    int m_missed = 0;
};

QString tooLong()
{
    return QStringLiteral("太长 (超过 %1 字)").arg(Recogniser::maxTextLength);
}

// Reads each text and answers it; false when an answer could not be written.
class Reading
{
public:
    Reading(const FindOptions &options, Answers &answers)
        : m_decoding(options.encoding)
        , m_automatic(options.encoding == TextDecoding::Automatic)
        , m_answers(answers)
    {
        m_undecodable = options.encoding == TextDecoding::Automatic
            ? QStringLiteral("不是有效的 UTF-8, 也不是 GB18030")
            : options.encoding == TextDecoding::Utf8 ? QStringLiteral("不是有效的 UTF-8")
                                                     : QStringLiteral("不是有效的 GB18030");
    }

    void take(int number, const QByteArray &bytes, const TextDecoding &decoding)
    {
        QString text;
        const TextDecoding::Outcome outcome = decoding.decode(bytes, &text);
        if (outcome == TextDecoding::Undecodable) {
            m_answers.skip(number, m_undecodable);
            return;
        }
        // Told once per run, and only where GB18030 was a guess; a user who chose the encoding
        // hears nothing.
        if (outcome == TextDecoding::ReadAsGb18030 && m_automatic && !m_saidGb18030) {
            m_saidGb18030 = true;
            say(QStringLiteral("第 %1 行不是 UTF-8, 按 GB18030 (GBK) 读取; 这样的行都如此读取")
                    .arg(number));
        }
        // This counts UTF-16 units, while standardInput() limits bytes at four times the number.
        // Were the limit 1000, a line of 3000 ASCII letters would pass there and be stopped here.
        // For arguments this is the only length check.
        if (text.size() > Recogniser::maxTextLength)
            m_answers.skip(number, tooLong());
        else
            m_answers.answer(number, text);
    }

    void arguments(const QList<QByteArray> &texts)
    {
        // Arguments are numbered from 1, as the lines of standard input are.
        for (int i = 0; i < texts.size() && !m_answers.failed(); ++i)
            take(i + 1, texts[i], m_decoding);
    }

    void standardInput(AnswerOutput &output)
    {
        // Each character takes at most four bytes.
        TextLines lines(/* standard input */ 0, qsizetype(Recogniser::maxTextLength) * 4,
                        [&output] { output.flush(); });
        // Lines of a UTF-16 stream arrive already converted to UTF-8, so the encoding the user
        // chose, say GB18030, would misread them.
        const TextDecoding utf8(TextDecoding::Utf8);
        TextLines::Line line;
        // The failure test comes first: after a failed write no further input is waited for.
        while (!m_answers.failed() && lines.next(&line)) {
            // Such a line carries no bytes, and would otherwise be answered as an empty text.
            if (line.tooLong)
                m_answers.skip(line.number, tooLong());
            else
                take(line.number, line.bytes, lines.fromUtf16() ? utf8 : m_decoding);
        }
    }

private:
    TextDecoding m_decoding;
    bool m_automatic;
    Answers &m_answers;
    QString m_undecodable;
    bool m_saidGb18030 = false;
};

} // namespace

// Exit status: 0 when the answers or the help were written, even if lines were skipped or not
// recognised; 1 when output failed; 2 for a bad command line or an unreadable code table.
int main(int argc, char **argv)
{
    // Comes before anything else can open a file: on POSIX a new file takes the lowest free
    // descriptor, which is 1 if standard output was closed.
    const bool standardOutputOpen = Console::holdStandardOutput();
    QCoreApplication app(argc, argv);
    Console::useBinaryStreams();
    FindOptions options;
    if (const QString problem = FindCommandLine::parse(Console::arguments(argc, argv), &options);
        !problem.isEmpty())
        return usage(problem);
    if (options.help && !standardOutputOpen) {
        say(QStringLiteral("无法写入标准输出: 标准输出已关闭"));
        return 1;
    }
    if (options.help) {
        const bool written = Console::writeUtf8(stdout, FindCommandLine::usage().toUtf8());
        // Buffered text may fail only when flushed, for example on a full disk, so success needs
        // the flush and the stream's error flag too.
        return written && std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    AnswerOutput output;
    if (options.output.isEmpty() && options.format == FindOptions::Xlsx
        && Console::isTerminal(stdout))
        return usage(QStringLiteral("xlsx 文件不写到终端: 用 -o 文件 或重定向标准输出"));
    // The output is opened before the code table, so a destination that cannot be written is
    // reported without connecting to a database.
    if (Error error = options.output.isEmpty() ? output.openStandardOutput(standardOutputOpen)
                                               : output.openFile(options.output)) {
        say(error.message());
        return 1;
    }

    // A database file wins over a server if both are given.
    const TableChoice table = !options.db.isEmpty() ? TableChoices::file(options.db)
        : !options.connection.isEmpty()             ? TableChoices::server(options.connection)
                                                    : TableChoices::startedFromMenu();
    // Said only when the user named no table and so may not know which one was picked.
    if (options.db.isEmpty() && options.connection.isEmpty())
        say(QStringLiteral("读取%1").arg(table.description));
    TADOConnection connection;
    connection.setConnectionString(table.connectionString);
    TableRecogniser recogniser;
    if (Error error = recogniser.update(connection)) {
        say(QStringLiteral("无法读取%1: %2").arg(table.description, error.message()));
        return 2;
    }

    // The pointer is used only after update() succeeded, and recogniser must stay alive as long as
    // answers.
    Answers answers(options, *recogniser.recogniser(), output);
    Reading reading(options, answers);
    if (!options.texts.isEmpty())
        reading.arguments(options.texts);
    else
        reading.standardInput(output);
    // After a failed write finish() is not called, so no counts are printed and no workbook is
    // copied.
    Error error = answers.failed() ? answers.error() : answers.finish();
    if (error) {
        say(error.message());
        return 1;
    }
    return 0;
}

/*
 * Holds the answer lines for the table view and writes the same header and lines out as
 * tab-separated text, CSV, HTML or a workbook. Lines are added in batches by append() and removed
 * together by clear(), both of which notify attached views. The output methods read m_header and
 * m_lines directly, so they give what the model holds at that moment, and just the header when it
 * is empty.
 */
#include "answermodel.h"

#include "answertable.h"
#include "checkedwrite.h"
#include "delimitedtext.h"
#include "htmltable.h"
#include "xlsxtable.h"

#include <QColor>
#include <QFile>

namespace {

// Position of 识别为, after 行号 and 输入; it has to follow any change in the order of
// AnswerTable::header().
constexpr int kindColumn = 2;
// 行号 is the one column a spreadsheet may take for a number.
const QList<int> numberColumns = {0};

} // namespace

AnswerModel::AnswerModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_header(AnswerTable::header())
{
}

void AnswerModel::clear()
{
    // A reset makes views drop their indexes and selection, so no index to a removed line stays in
    // use.
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

void AnswerModel::append(const QList<Line> &lines)
{
    if (lines.isEmpty())
        return;
    // The last row is inclusive: with 5 lines held and 3 added, the new rows are 5 to 7. An empty
    // batch would put the last row before the first, which is why it returns early.
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
    m_lines += lines;
    endInsertRows();
}

QString AnswerModel::tabSeparated() const
{
    QStringList text = {DelimitedText::tsvLine(m_header)};
    for (const Line &line : m_lines)
        text << DelimitedText::tsvLine(line.cells);
    return text.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString AnswerModel::csv() const
{
    QStringList text = {DelimitedText::csvLine(m_header)};
    for (const Line &line : m_lines)
        text << DelimitedText::csvLine(line.cells);
    return text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString AnswerModel::html() const
{
    QList<QStringList> rows;
    for (const Line &line : m_lines)
        rows << line.cells;
    return HtmlTable::html(m_header, rows, numberColumns);
}

Error AnswerModel::writeXlsx(QIODevice *file) const
{
    XlsxTable table(numberColumns);
    table.addRow(m_header);
    for (const Line &line : m_lines)
        table.addRow(line.cells);
    // The workbook has to be finished before its file is read back. It is built in a file of its
    // own, then its bytes are copied to the caller's device, which may be any open QIODevice.
    if (Error error = table.finish())
        return error;
    QFile workbook(table.filePath());
    if (!workbook.open(QIODevice::ReadOnly))
        return Error::failure(
            QStringLiteral("无法读取写好的 xlsx 文件: %1").arg(workbook.errorString()));
    const QByteArray bytes = workbook.readAll();
    if (!writeAll(file, bytes))
        return Error::failure(file->errorString());
    return {};
}

int AnswerModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int AnswerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_header.size());
}

QVariant AnswerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Line &line = m_lines[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // value() gives an empty string for a column the line lacks, so a short line shows blank
        // cells.
        return line.cells.value(index.column());
    case Qt::ToolTipRole: {
        const QString note = line.cells.value(AnswerTable::noteColumn());
        // The tooltip repeats the note on the 识别为 cell, where the reader looks first, and is left
        // out when there is no note.
        return index.column() == kindColumn && !note.isEmpty() ? QVariant(note) : QVariant();
    }
    case Qt::BackgroundRole:
        // The word 未识别 says it too, for whoever does not see the colour.
        return !line.named ? QVariant(QColor(255, 228, 225)) : QVariant();
    }
    return {};
}

QVariant AnswerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header.value(section);
    // Other roles and the row headings keep Qt's defaults.
    return QAbstractTableModel::headerData(section, orientation, role);
}

/*
 * Serves a table view from lines held in memory, with one row per line and one column per header
 * entry. Lines arrive in batches at the end or are cleared all at once, and each change sits
 * between the model's begin and end calls so that attached views stay in step. Both text forms are
 * built from the same header and lines as the view.
 */
#include "answermodel.h"

#include "answertable.h"

#include <QColor>

namespace {

constexpr int kindColumn = 2;

} // namespace

AnswerModel::AnswerModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_header(AnswerTable::header(AnswerTable::WithoutDivisionCode))
{
}

void AnswerModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

void AnswerModel::append(const QList<Line> &lines)
{
    if (lines.isEmpty())
        return;
    // The last row is inclusive: 3 lines added to 10 are announced as rows 10 to 12. An empty
    // batch would give 10 to 9, hence the early return.
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size() + lines.size() - 1));
    m_lines += lines;
    endInsertRows();
}

QString AnswerModel::tabSeparated() const
{
    QStringList text = {AnswerTable::tsvLine(m_header)};
    for (const Line &line : m_lines)
        text << AnswerTable::tsvLine(line.cells);
    return text.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString AnswerModel::csv() const
{
    QStringList text = {AnswerTable::csvLine(m_header)};
    for (const Line &line : m_lines)
        text << AnswerTable::csvLine(line.cells);
    return text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

int AnswerModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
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
        // value() gives an empty string where a line has fewer cells than the header.
        return line.cells.value(index.column());
    case Qt::ToolTipRole:
        return index.column() == kindColumn && !line.note.isEmpty() ? QVariant(line.note)
                                                                    : QVariant();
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
    return QAbstractTableModel::headerData(section, orientation, role);
}

/*
 * Presents the data source's current query as a Qt table by turning the query's signals into the
 * model's begin and end calls. Without records the table still shows one blank row, so the first
 * insertion and the last removal change that row instead of adding or removing one. Each query
 * signal of an insertion or removal comes in a pair, and the first half decides which way the
 * second half goes. m_rows holds the number of rows the views have been told of.
 */
#include "datasetmodel.h"

#include "datasource.h"
#include "query.h"

DataSetModel::DataSetModel(TDataSource *dataSource, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSource(dataSource)
{
    // The signal tells only of later changes, so a query that is already set is attached by the
    // direct call below.
    connect(m_dataSource, &TDataSource::dataSetChanged, this, &DataSetModel::attach);
    attach();
}

TADOQuery *DataSetModel::dataSet() const
{
    return m_dataSource->DataSet();
}

void DataSetModel::attach()
{
    beginResetModel();
    // Drops every connection from the former query to this model, the lambda's included; otherwise
    // both queries would drive it.
    if (m_attached)
        disconnect(m_attached, nullptr, this, nullptr);
    m_attached = dataSet();
    if (TADOQuery *query = m_attached) {
        connect(query, &TADOQuery::aboutToReset, this, &DataSetModel::beginResetModel);
        connect(query, &TADOQuery::reset, this, [this] {
            // Brought up to date before the reset ends, because views may react to the end at
            // once.
            m_rows = rowCount();
            endResetModel();
        });
        connect(query, &TADOQuery::rowAboutToBeInserted, this, &DataSetModel::rowAboutToBeInserted);
        connect(query, &TADOQuery::rowInserted, this, &DataSetModel::rowInserted);
        connect(query, &TADOQuery::rowAboutToBeRemoved, this, &DataSetModel::rowAboutToBeRemoved);
        connect(query, &TADOQuery::rowRemoved, this, &DataSetModel::rowRemoved);
        connect(query, &TADOQuery::rowChanged, this, &DataSetModel::rowChanged);
        connect(query, &TADOQuery::stateChanged, this, &DataSetModel::markersChanged);
        connect(query, &TADOQuery::currentChanged, this, &DataSetModel::markersChanged);
    }
    m_rows = rowCount();
    endResetModel();
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const TADOQuery *query = dataSet();
    // 0 records and 1 record both give one row, which is why inserting into an empty query must
    // not announce a new row.
    return query && query->Active() ? qMax(1, query->recordCount()) : 1;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const TADOQuery *query = dataSet();
    return query && query->Active() && query->fieldCount() > 0 ? query->fieldCount() : 1;
}

bool DataSetModel::isRecord(int row) const
{
    // The blank row is a valid model row but no record: with 0 records, row 0 fails this test and
    // data() returns nothing for it.
    const TADOQuery *query = dataSet();
    return query && query->Active() && row >= 0 && row < query->recordCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // isRecord() must come before fieldCount(): it has shown by then that there is a query to ask.
    if (!index.isValid() || !isRecord(index.row()) || index.column() >= dataSet()->fieldCount())
        return QVariant();
    const TADOQuery *query = dataSet();
    switch (role) {
    case Qt::DisplayRole:
        return query->displayText(index.row(), index.column());
    case Qt::EditRole:
        return query->editText(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        const FieldType type = query->field(index.column()).type;
        const bool number = type == FieldType::Integer || type == FieldType::Float;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::AccessibleTextRole && orientation == Qt::Vertical)
        return rowName(section);
    if (role != Qt::DisplayRole)
        return QVariant();
    const TADOQuery *query = dataSet();
    if (!query || !query->Active())
        return QString();
    // The single column shown for a query without fields has no field behind it, so its heading is
    // empty.
    if (orientation == Qt::Horizontal)
        return section < query->fieldCount() ? query->field(section).name : QString();
    // The mark belongs to the current row alone, which is why a change of state or current row
    // refreshes the vertical header.
    if (section != query->currentRow())
        return QString();
    switch (query->state()) {
    case DataSetState::Edit:
        return QStringLiteral("I");
    case DataSetState::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

// What the row's mark says, in words.
QString DataSetModel::rowName(int row) const
{
    const QString name = QStringLiteral("第 %1 行").arg(row + 1);
    const TADOQuery *query = dataSet();
    if (!query || !query->Active() || row != query->currentRow())
        return name;
    switch (query->state()) {
    case DataSetState::Edit:
        return name + QStringLiteral(", 正在修改");
    case DataSetState::Insert:
        return name + QStringLiteral(", 新行");
    default:
        return name + QStringLiteral(", 当前行");
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const TADOQuery *query = dataSet();
    // Without an active query or fields the placeholder cell cannot be edited. The blank row of an
    // active query with fields can.
    if (!query || !query->Active() || query->fieldCount() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void DataSetModel::rowAboutToBeInserted(int row)
{
    // Decided while the query still has its old count. From 0 to 1 record the model's row count
    // stays 1, and beginInsertRows() would promise the views a second row.
    m_blankRowTaken = dataSet()->recordCount() == 0;
    if (!m_blankRowTaken)
        beginInsertRows(QModelIndex(), row, row);
}

void DataSetModel::rowInserted(int row)
{
    // The blank row has become the record, so its cells and header are only redrawn, and no
    // insertion is open to be ended.
    if (m_blankRowTaken) {
        rowChanged(row);
        return;
    }
    ++m_rows;
    endInsertRows();
}

void DataSetModel::rowAboutToBeRemoved(int row)
{
    // The record is still counted here: going from 1 to 0 leaves the blank row in its place, while
    // going from 2 to 1 is a real removal.
    m_blankRowTaken = dataSet()->recordCount() == 1;
    if (!m_blankRowTaken)
        beginRemoveRows(QModelIndex(), row, row);
}

void DataSetModel::rowRemoved(int row)
{
    if (m_blankRowTaken) {
        rowChanged(row);
        return;
    }
    --m_rows;
    endRemoveRows();
}

void DataSetModel::rowChanged(int row)
{
    // A negative row names no cells and would give invalid indexes.
    if (row < 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void DataSetModel::markersChanged()
{
    // Uses the announced count rather than rowCount(), which follows the query and may already
    // differ while an insertion or removal is under way.
    emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
}

/*
 * Presents the query of a TDataSource to Qt views as a table, turning the query's signals into
 * model notifications. attach binds to the current query and runs again when the data source
 * reports another. An inactive or empty query still shows one blank row, so the first record
 * inserted and the last one removed are reported as a change of that row. The about-to signal
 * records this choice in m_blankRowTaken, and its partner signal must follow to finish the step.
 */
#include "datasetmodel.h"

#include "datasource.h"
#include "query.h"

TDataSetModel::TDataSetModel(TDataSource *dataSource, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSource(dataSource)
{
    connect(m_dataSource, &TDataSource::dataSetChanged, this, &TDataSetModel::attach);
    attach();
}

TADOQuery *TDataSetModel::dataSet() const
{
    return m_dataSource->DataSet();
}

void TDataSetModel::attach()
{
    beginResetModel();
    // Drops everything the old query sends here, the lambda below included, so it cannot signal
    // into a model that shows another.
    if (m_attached)
        disconnect(m_attached, nullptr, this, nullptr);
    m_attached = dataSet();
    if (TADOQuery *query = m_attached) {
        connect(query, &TADOQuery::aboutToReset, this, &TDataSetModel::beginResetModel);
        connect(query, &TADOQuery::reset, this, [this] {
            // Updated before the reset ends, since views may react to it at once.
            m_rows = rowCount();
            endResetModel();
        });
        connect(query, &TADOQuery::rowAboutToBeInserted, this, &TDataSetModel::rowAboutToBeInserted);
        connect(query, &TADOQuery::rowInserted, this, &TDataSetModel::rowInserted);
        connect(query, &TADOQuery::rowAboutToBeRemoved, this, &TDataSetModel::rowAboutToBeRemoved);
        connect(query, &TADOQuery::rowRemoved, this, &TDataSetModel::rowRemoved);
        connect(query, &TADOQuery::rowChanged, this, &TDataSetModel::rowChanged);
        connect(query, &TADOQuery::stateChanged, this, &TDataSetModel::markersChanged);
        connect(query, &TADOQuery::currentChanged, this, &TDataSetModel::markersChanged);
    }
    m_rows = rowCount();
    endResetModel();
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const TADOQuery *query = dataSet();
    // Both 0 and 1 records give one row; isRecord tells them apart.
    return query && query->Active() ? qMax(1, query->RecordCount()) : 1;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const TADOQuery *query = dataSet();
    return query && query->Active() && query->FieldCount() > 0 ? query->FieldCount() : 1;
}

bool TDataSetModel::isRecord(int row) const
{
    const TADOQuery *query = dataSet();
    return query && query->Active() && row >= 0 && row < query->RecordCount();
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    // isRecord also proves that there is a query, so it must come before dataSet() is
    // dereferenced.
    if (!index.isValid() || !isRecord(index.row()) || index.column() >= dataSet()->FieldCount())
        return QVariant();
    const TADOQuery *query = dataSet();
    switch (role) {
    case Qt::DisplayRole:
        return query->displayText(index.row(), index.column());
    case Qt::EditRole:
        return query->editText(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        const TFieldType type = query->Field(index.column()).DataType;
        const bool number = type == TFieldType::ftInteger || type == TFieldType::ftFloat;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return QVariant();
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    const TADOQuery *query = dataSet();
    if (!query || !query->Active())
        return QString();
    if (orientation == Qt::Horizontal)
        return section < query->FieldCount() ? query->Field(section).FieldName : QString();
    // Only the current record has a marker, which shows the query's state.
    if (section != query->RecNo())
        return QString();
    switch (query->State()) {
    case TDataSetState::dsEdit: return QStringLiteral("I");
    case TDataSetState::dsInsert: return QStringLiteral("*");
    default: return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    const TADOQuery *query = dataSet();
    if (!index.isValid() || !query || !query->Active() || query->FieldCount() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The blank row is editable too, so typing can begin the first record; whether a field may be
    // changed is not decided here.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void TDataSetModel::rowAboutToBeInserted(int row)
{
    // Judged before the insertion: going from 0 to 1 records keeps rowCount at 1, and
    // beginInsertRows would announce a second row.
    m_blankRowTaken = dataSet()->RecordCount() == 0;
    if (!m_blankRowTaken)
        beginInsertRows(QModelIndex(), row, row);
}

void TDataSetModel::rowInserted(int row)
{
    if (m_blankRowTaken) {
        rowChanged(row);
        return;
    }
    ++m_rows;
    endInsertRows();
}

void TDataSetModel::rowAboutToBeRemoved(int row)
{
    // The reverse case: from 1 record to 0 the row stays and turns blank.
    m_blankRowTaken = dataSet()->RecordCount() == 1;
    if (!m_blankRowTaken)
        beginRemoveRows(QModelIndex(), row, row);
}

void TDataSetModel::rowRemoved(int row)
{
    if (m_blankRowTaken) {
        rowChanged(row);
        return;
    }
    --m_rows;
    endRemoveRows();
}

void TDataSetModel::rowChanged(int row)
{
    if (row < 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetModel::markersChanged()
{
    // m_rows is the count last announced to views; RecordCount may already differ while a row is
    // being added or removed.
    emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
}

/*
 * Keeps the dataset that views share and decides whether a view may start changing its current
 * row.
 */
#include "datasource.h"

#include "query.h"

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{
}

void TDataSource::setDataSet(TADOQuery *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetChanged();
}

Error TDataSource::edit()
{
    if (!m_dataSet)
        return Error::failure(QStringLiteral("没有数据集"));
    const DataSetState state = m_dataSet->state();
    // Comes before the AutoEdit test, so a row already open takes changes even with AutoEdit off.
    if (state == DataSetState::Edit || state == DataSetState::Insert)
        return {};
    if (!m_autoEdit)
        return Error::failure(QStringLiteral("这一行不在编辑状态"));
    return m_dataSet->edit();
}

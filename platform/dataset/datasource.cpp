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

TError TDataSource::Edit()
{
    if (!m_dataSet)
        return TError::failure(QStringLiteral("没有数据集"));
    const TDataSetState state = m_dataSet->State();
    if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert)
        return {};
    if (!m_autoEdit)
        return TError::failure(QStringLiteral("这一行不在编辑状态"));
    return m_dataSet->Edit();
}

#pragma once

// What joins a dataset to the views that show and edit it.

#include "error.h"

#include <QObject>
#include <QPointer>

class TADOQuery;

// Joins one dataset to the views that show it. With AutoEdit, a view that is
// about to change a value may put the dataset into edit mode by itself.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr);

    TADOQuery *DataSet() const { return m_dataSet; }
    void setDataSet(TADOQuery *dataSet);

    bool AutoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    // What a view calls before it changes a value of the current row.
    Error edit();

signals:
    void dataSetChanged();

private:
    QPointer<TADOQuery> m_dataSet;
    bool m_autoEdit = true;
};

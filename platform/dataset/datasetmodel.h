#pragma once

// The dataset as a table model for views.

#include <QAbstractTableModel>
#include <QPointer>

class TADOQuery;
class TDataSource;

// The dataset of a data source as a table for a view: one column per field,
// one row per record, and always at least one (blank) row, so that an empty
// or closed result still shows a place to start typing. The vertical header
// marks the current row and whether it is browsed, edited or new; to
// assistive technology each row header says its number and that mark in words.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(TDataSource *dataSource, QObject *parent = nullptr);

    TADOQuery *dataSet() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // True for a row that stands for a record (not the blank row of an empty result).
    bool isRecord(int row) const;

private:
    QString rowName(int row) const;
    void attach();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void markersChanged();

    TDataSource *m_dataSource;
    QPointer<TADOQuery> m_attached;
    int m_rows = 1;               // rows as the views last heard of them
    bool m_blankRowTaken = false; // an insert into an empty result reuses the blank row
};

#pragma once

#include "dbgrid.h"

#include <QStyledItemDelegate>

// The grid's cell editor: a line edit that opens with the cell's text once,
// leaves storing the text to the grid (where it can refuse and say why), and
// hands the grid the keys that end or move the editing.
class TDBGrid::CellEditorDelegate : public QStyledItemDelegate
{
public:
    explicit CellEditorDelegate(TDBGrid *grid);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *widget, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    TDBGrid *m_grid;
};

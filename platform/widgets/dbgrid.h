#pragma once

#include "error.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTableView>

#include <optional>

class QLineEdit;
class TADOQuery;
class DataSetModel;
class TDataSource;

// A grid over the dataset of a data source that is also its editor. It
// follows the dataset (columns rebuilt on every open, the current row kept
// in step) and edits it one row at a time: a typed character, Backspace,
// Enter, F2 or a click on the current cell opens the cell editor; the
// editor's text is stored into the field on Enter, on a move and when the
// grid loses the focus; and every move to another row saves a changed row
// first, staying put when the save fails. Insert adds a row, Down on the last
// row and Tab from its last cell append one, Ctrl+Delete deletes after asking.
// Esc in the editor takes back the typing, then the row's changes; Esc
// outside it is left to the window. Tab and Shift+Tab stay in the grid;
// Ctrl+Tab and Ctrl+Shift+Tab leave it, for the next or previous control of
// the window, storing the editor's text first. While the keyboard is in the
// grid, a focus frame is drawn around it and the current cell is highlighted;
// without the focus the current cell is marked in grey.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_dataSource; }
    void setDataSource(TDataSource *dataSource);

    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // The open cell editor, if any.
    QLineEdit *cellEditor() const;

    // For what would drop the row being edited (a lookup, the end of the
    // program): stores the open editor's text into the row, false when the
    // field refuses it (said to the user); whether the row then holds typed
    // changes that no save has written; and the save, which, when a required
    // value is missing, moves to its column.
    bool storeTyping() { return storeEditor(); }
    bool hasUnsavedChanges() const;
    Error saveRow();

    // While the focus comes back from the cell editor (see DBGridAccessible).
    bool takingFocusBack() const { return m_takingFocusBack; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyboardSearch(const QString &search) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class CurrentGate;
    class CellEditorDelegate;

    // What the gate and the delegate call.
    QModelIndex beforeCurrentChange(const QModelIndex &target);
    bool storeEditor();
    bool canChange(const QModelIndex &index) const;
    void editorKey(QKeyEvent *event);
    void editorOpened(QLineEdit *editor);
    void editorChanged();

    TADOQuery *dataSet() const;
    bool canModify() const;
    void followReset();
    void followCurrent(int row);
    void followTo(const QModelIndex &index);
    void setCurrentCell(int row, int column);
    bool takeEditingKey(const QKeyEvent *event);
    bool takeRowKey(const QKeyEvent *event);
    bool takeTabKey(const QKeyEvent *event);
    void stepTo(const QModelIndex &next);
    void addRow(bool atEnd);
    void deleteRow();
    void leave(bool forward);
    QWidget *neighbour(bool forward) const;
    void cancelEditor();
    void closeCellEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void tellCurrentCell();
    void showError(const Error &error);
    void moveToMissingRequired();
    void explainReadOnly();

    TDataSource *m_dataSource = nullptr;
    DataSetModel *m_model = nullptr;
    QPointer<QLineEdit> m_editor;
    QString m_editorOriginal;
    int m_editorRow = -1;
    bool m_readOnly = false;
    bool m_readOnlyExplained = false; // for the result open now
    bool m_following = false;         // the dataset moved; the view only catches up
    bool m_gateMoving = false;        // the gate moves the dataset to the chosen row
    bool m_refusedMove = false;
    bool m_takingFocusBack = false;
    bool m_changingCurrent = false;
    QPersistentModelIndex m_pressedCurrent; // a press on the cell that was current
    // Holds m_following from the dataset's signal that it adds or removes a
    // row to its signal that it did. Last, as it sets m_following when it goes.
    std::optional<QScopedValueRollback<bool>> m_followingRowChange;
};

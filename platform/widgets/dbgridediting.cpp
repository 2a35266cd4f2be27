// The grid's cell editor: opening, storing its text into the row, closing.

#include "dbgrid.h"

#include "datasetmodel.h"
#include "datasource.h"
#include "query.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

QLineEdit *TDBGrid::cellEditor() const
{
    return m_editor;
}

bool TDBGrid::storeEditor()
{
    TADOQuery *query = dataSet();
    if (!m_editor || !query || !query->Active())
        return true;
    const QModelIndex index = currentIndex();
    if (!index.isValid() || index.column() >= query->fieldCount()
        || m_editorRow != qMax(query->currentRow(), 0))
        return true;
    const QString text = m_editor->text();
    if (text == m_editorOriginal && query->state() == DataSetState::Browse)
        return true;
    if (query->currentRow() >= 0 && text == query->editText(query->currentRow(), index.column()))
        return true;
    Error error = m_dataSource->edit();
    if (!error)
        error = query->setFieldText(index.column(), text);
    if (error) {
        showError(error);
        if (m_editor)
            m_editor->setFocus();
        return false;
    }
    return true;
}

void TDBGrid::editorOpened(QLineEdit *editor)
{
    m_editor = editor;
    m_editorRow = currentIndex().row();
    m_editorOriginal = editor->text();
}

// The first change of the text puts the dataset into edit mode, or starts a
// new row in an empty result.
void TDBGrid::editorChanged()
{
    TADOQuery *query = dataSet();
    if (!query || query->state() != DataSetState::Browse)
        return;
    if (Error error = m_dataSource->edit())
        showError(error);
}

void TDBGrid::commitData(QWidget *)
{
    storeEditor();
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    if (editor == m_editor)
        m_editor = nullptr;
    closeCellEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::cancelEditor()
{
    if (QWidget *editor = m_editor) {
        m_editor = nullptr;
        closeCellEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

// The focus the editor had comes back to the grid: assistive technology
// hears of the cell, where the keys now go, and not of the grid itself. A
// change of the current cell tells its new cell itself.
void TDBGrid::closeCellEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool hadFocus = editor->hasFocus();
    m_takingFocusBack = hadFocus;
    QTableView::closeEditor(editor, hint);
    m_takingFocusBack = false;
    if (hadFocus && !m_changingCurrent)
        tellCurrentCell();
}

// Typed Chinese arrives committed from the input method: it opens the editor
// like a typed character and goes into it.
void TDBGrid::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_editor && !event->commitString().isEmpty() && currentIndex().isValid()
        && edit(currentIndex(), AnyKeyPressed, event)) {
        if (m_editor)
            QCoreApplication::sendEvent(m_editor, event);
        return;
    }
    QTableView::inputMethodEvent(event);
}

// The grid's keys, in the grid and in its cell editor, its focus and the mouse.

#include "dbgrid.h"

#include "datasetmodel.h"
#include "datasource.h"
#include "focusframe.h"
#include "query.h"

#include <QApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <utility>

namespace {

bool plainKey(const QKeyEvent *event)
{
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Ctrl+Tab or Ctrl+Shift+Tab (which may come as Ctrl+Shift+Backtab).
bool leaveKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && event->modifiers() & Qt::ControlModifier;
}

bool forwardKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
}

} // namespace

void TDBGrid::editorKey(QKeyEvent *event)
{
    if (leaveKey(event)) {
        leave(forwardKey(event));
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (storeEditor())
            cancelEditor();
        break;
    case Qt::Key_Escape:
        if (m_editor && m_editor->text() != m_editorOriginal) {
            m_editor->setText(m_editorOriginal);
            m_editor->selectAll();
        } else {
            cancelEditor();
            if (dataSet())
                dataSet()->cancel();
        }
        break;
    default:
        keyPressEvent(event);
        break;
    }
    if (!m_editor)
        setFocus();
}

void TDBGrid::leave(bool forward)
{
    if (!storeEditor())
        return;
    if (QWidget *next = neighbour(forward))
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The control that Tab or Shift+Tab would reach from the grid, were it not
// for the grid keeping them.
QWidget *TDBGrid::neighbour(bool forward) const
{
    const auto step = [forward](const QWidget *w) {
        return forward ? w->nextInFocusChain() : w->previousInFocusChain();
    };
    for (QWidget *w = step(this); w != this; w = step(w)) {
        if (w->window() == window() && !w->isWindow() && !isAncestorOf(w)
            && w->focusPolicy() & Qt::TabFocus && w->isEnabled() && w->isVisibleTo(window()))
            return w;
    }
    return nullptr;
}

// Each kind of key the grid handles itself takes it; the others go to the view.
void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore(); // the window's cancel button
        return;
    }
    if (leaveKey(event)) {
        leave(forwardKey(event));
    } else if (!takeEditingKey(event) && !takeRowKey(event) && !takeTabKey(event)) {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Enter opens the editor, Insert adds a row and Ctrl+Delete deletes one.
bool TDBGrid::takeEditingKey(const QKeyEvent *event)
{
    const TADOQuery *query = dataSet();
    const bool active = query && query->Active();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (active && currentIndex().isValid() && !m_editor)
            edit(currentIndex());
        return true;
    case Qt::Key_Insert:
        if (active && plainKey(event))
            addRow(false);
        return true;
    case Qt::Key_Delete:
        if (!active || !(event->modifiers() & Qt::ControlModifier))
            return false;
        deleteRow();
        return true;
    default:
        return false;
    }
}

// Up, Down, Page Up and Page Down move between rows; Down on the last row
// appends one.
bool TDBGrid::takeRowKey(const QKeyEvent *event)
{
    static const QHash<int, CursorAction> actions = {{Qt::Key_Down, MoveDown},
                                                     {Qt::Key_Up, MoveUp},
                                                     {Qt::Key_PageUp, MovePageUp},
                                                     {Qt::Key_PageDown, MovePageDown}};
    const auto action = actions.constFind(event->key());
    if (action == actions.cend())
        return false;
    const TADOQuery *query = dataSet();
    if (*action == MoveDown && query && query->Active() && plainKey(event)
        && currentIndex().row() >= query->recordCount() - 1) {
        addRow(true);
        return true;
    }
    // Moved here rather than by the view, which would take the focus from
    // an open editor before knowing whether the move is allowed.
    stepTo(moveCursor(*action, event->modifiers()));
    return true;
}

// Tab and Shift+Tab move between cells; Tab from the last cell of the last
// row appends one and goes to its first cell.
bool TDBGrid::takeTabKey(const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        return false;
    const TADOQuery *query = dataSet();
    const bool forward = forwardKey(event);
    const QModelIndex current = currentIndex();
    if (forward && query && query->Active() && current.column() == m_model->columnCount() - 1
        && current.row() >= query->recordCount() - 1) {
        addRow(true);
        if (query->currentRow() >= 0)
            setCurrentCell(query->currentRow(), 0);
    } else {
        stepTo(moveCursor(forward ? MoveNext : MovePrevious, Qt::NoModifier));
    }
    return true;
}

// Goes to the cell that a key's move reached, when it is another one.
void TDBGrid::stepTo(const QModelIndex &next)
{
    if (next.isValid() && next != currentIndex())
        setCurrentCell(next.row(), next.column());
}

bool TDBGrid::event(QEvent *event)
{
    const bool handled = QTableView::event(event);
    if (event->type() == QEvent::Paint)
        FocusFrame::paint(this);
    return handled;
}

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    update(); // the focus frame
}

// A new row that the user never touched goes when the grid loses the focus.
void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    update(); // the focus frame
    TADOQuery *query = dataSet();
    if (!query || QApplication::activeModalWidget() || event->reason() == Qt::PopupFocusReason
        || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == this)
            return;
    }
    if (query->state() == DataSetState::Insert && !query->isModified()) {
        cancelEditor();
        query->cancel();
    }
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex pressed = indexAt(event->position().toPoint());
    const bool onCurrent = pressed.isValid() && pressed == currentIndex();
    m_pressedCurrent = event->button() == Qt::LeftButton && onCurrent ? pressed : QModelIndex();
    m_refusedMove = false;
    QTableView::mousePressEvent(event);
    // A refused move must not leave the clicked cell looking chosen.
    if (m_refusedMove)
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
    m_refusedMove = false;
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPersistentModelIndex pressed = std::exchange(m_pressedCurrent, QPersistentModelIndex());
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed.isValid() && pressed == currentIndex()
        && indexAt(event->position().toPoint()) == pressed && !m_editor)
        edit(pressed, AllEditTriggers, nullptr);
}

// Typed characters belong to the cell editor: no key is ever taken as a
// search that moves to another row.
void TDBGrid::keyboardSearch(const QString &)
{
}

// Tab and Shift+Tab move between cells and never leave the grid.
bool TDBGrid::focusNextPrevChild(bool next)
{
    QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    keyPressEvent(&tab);
    return true;
}

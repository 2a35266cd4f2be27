#include "dbgrid.h"
#include "dbgridaccessible.h"
#include "dbgridcelleditor.h"

#include "datasetmodel.h"
#include "datasource.h"
#include "errordisplay.h"
#include "focusframe.h"
#include "query.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <utility>

// Every change of the current cell, whatever asked for it, passes here: the
// grid stores the editor and finishes the row first, and may refuse the move.
class TDBGrid::CurrentGate : public QItemSelectionModel
{
public:
    CurrentGate(QAbstractItemModel *model, TDBGrid *grid)
        : QItemSelectionModel(model, grid)
        , m_grid(grid)
    {
    }

    void setCurrentIndex(const QModelIndex &index,
                         QItemSelectionModel::SelectionFlags command) override
    {
        const QModelIndex target = index.isValid() ? m_grid->beforeCurrentChange(index) : index;
        if (index.isValid() && !target.isValid())
            return;
        QItemSelectionModel::setCurrentIndex(target, command);
    }

private:
    TDBGrid *m_grid;
};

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

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
{
    static const bool accessibleGridsInstalled = [] {
        DBGridAccessible::install();
        return true;
    }();
    Q_UNUSED(accessibleGridsInstalled);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on the current cell opens the editor too, but at once (see
    // mouseReleaseEvent), not after the double-click interval as
    // SelectedClicked would, which sends the keys typed meanwhile elsewhere.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setItemDelegate(new CellEditorDelegate(this));
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 8);
    verticalHeader()->setSectionsClickable(true);
    verticalHeader()->setHighlightSections(false);

    // A view without the focus draws its current cell in the inactive
    // colours, which the platform's palette makes the same as the active ones.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Midlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::Text));
    setPalette(colours);
}

void TDBGrid::setDataSource(TDataSource *dataSource)
{
    m_dataSource = dataSource;
    m_model = new DataSetModel(dataSource, this);
    setModel(m_model);
    setSelectionModel(new CurrentGate(m_model, this));
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::followReset);
    // While the dataset adds or removes a row, the view's own moves only follow.
    auto follow = [this] {
        TADOQuery *query = dataSet();
        if (!query)
            return;
        connect(query, &TADOQuery::currentChanged, this, &TDBGrid::followCurrent,
                Qt::UniqueConnection);
        auto start = [this] { m_followingRowChange.emplace(m_following, true); };
        auto end = [this] { m_followingRowChange.reset(); };
        connect(query, &TADOQuery::rowAboutToBeInserted, this, start);
        connect(query, &TADOQuery::rowAboutToBeRemoved, this, start);
        connect(query, &TADOQuery::rowInserted, this, end);
        connect(query, &TADOQuery::rowRemoved, this, end);
    };
    connect(dataSource, &TDataSource::dataSetChanged, this, follow);
    follow();
    followReset();
}

TADOQuery *TDBGrid::dataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDBGrid::canModify() const
{
    return !m_readOnly && dataSet() && dataSet()->canModify();
}

bool TDBGrid::canChange(const QModelIndex &index) const
{
    return canModify() && index.column() < dataSet()->fieldCount()
        && !dataSet()->field(index.column()).readOnly
        && (m_dataSource->AutoEdit() || dataSet()->state() != DataSetState::Browse);
}

QLineEdit *TDBGrid::cellEditor() const
{
    return m_editor;
}

// A result that the database keeps from being changed, rather than one that
// is no table's rows, says why, once per result: the user would otherwise
// type in vain.
void TDBGrid::explainReadOnly()
{
    const TADOQuery *query = dataSet();
    if (m_readOnlyExplained || m_readOnly || !query || query->readOnlyReason().isEmpty())
        return;
    m_readOnlyExplained = true;
    showError(Error::failure(Error::ReadOnly, query->readOnlyReason()));
}

void TDBGrid::showError(const Error &error)
{
    ErrorDisplay::show(error, this);
    if (m_editor)
        m_editor->setFocus(Qt::ActiveWindowFocusReason);
    else if (!QApplication::focusWidget())
        setFocus(Qt::ActiveWindowFocusReason);
}

// Columns are made afresh for each result: the user's widths and order last
// only until the next one.
void TDBGrid::followReset()
{
    m_editor = nullptr;
    m_readOnlyExplained = false;
    QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical != visual)
            header->moveSection(visual, logical);
    }
    const QFontMetrics cellMetrics = fontMetrics();
    const QFontMetrics titleMetrics(header->font());
    TADOQuery *query = dataSet();
    const bool fields = query && query->Active() && query->fieldCount() > 0;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int width = 64;
        if (fields) {
            const Field &field = query->field(column);
            width = qMax(cellMetrics.horizontalAdvance(QLatin1Char('0')) * field.displayWidth + 6,
                         titleMetrics.horizontalAdvance(field.name) + 12);
        }
        setColumnWidth(column, width);
    }
    followTo(m_model->index(0, 0));
}

void TDBGrid::followCurrent(int row)
{
    // A move through the gate sets the new cell itself, in its own column;
    // a stop at the old column first would be told to assistive technology.
    if (m_gateMoving || row < 0 || row == currentIndex().row())
        return;
    followTo(m_model->index(row, qMax(currentIndex().column(), 0)));
}

// The view's current cell goes where the dataset already is.
void TDBGrid::followTo(const QModelIndex &index)
{
    const QScopedValueRollback following(m_following, true);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QModelIndex TDBGrid::beforeCurrentChange(const QModelIndex &target)
{
    TADOQuery *query = dataSet();
    if (m_following || !query || !query->Active())
        return target;
    if (!storeEditor()) {
        m_refusedMove = true;
        return QModelIndex();
    }
    int row = target.row();
    if (row != query->currentRow() && query->recordCount() > 0) {
        Error error;
        {
            const QScopedValueRollback following(m_following, true);
            const QScopedValueRollback gateMoving(m_gateMoving, true);
            error = query->moveTo(row);
        }
        if (error) {
            showError(error);
            moveToMissingRequired();
            m_refusedMove = true;
            return QModelIndex();
        }
        row = qMax(query->currentRow(), 0);
    }
    return m_model->index(row, target.column());
}

void TDBGrid::moveToMissingRequired()
{
    const int missing = dataSet()->firstMissingRequired();
    if (missing < 0)
        return;
    followTo(m_model->index(dataSet()->currentRow(), missing));
}

bool TDBGrid::hasUnsavedChanges() const
{
    const TADOQuery *query = dataSet();
    return query && query->state() != DataSetState::Browse
        && query->state() != DataSetState::Inactive && query->isModified();
}

Error TDBGrid::saveRow()
{
    TADOQuery *query = dataSet();
    if (!query)
        return {};
    const Error error = query->finishRow();
    if (error)
        moveToMissingRequired();
    return error;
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

void TDBGrid::setCurrentCell(int row, int column)
{
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::addRow(bool atEnd)
{
    TADOQuery *query = dataSet();
    if (!canModify()) {
        explainReadOnly();
        return;
    }
    if (!storeEditor())
        return;
    if (atEnd && query->state() == DataSetState::Insert && !query->isModified()
        && query->currentRow() == query->recordCount() - 1)
        return; // the blank new row is already there
    const int column = qMax(currentIndex().column(), 0);
    cancelEditor();
    if (Error error = atEnd ? query->append() : query->insert()) {
        showError(error);
        return;
    }
    setCurrentCell(query->currentRow(), column);
}

void TDBGrid::deleteRow()
{
    TADOQuery *query = dataSet();
    if (!canModify())
        explainReadOnly();
    if (!canModify() || query->isEmpty())
        return;
    if (!ErrorDisplay::confirm(QStringLiteral("删除这一行吗?"), this))
        return;
    cancelEditor();
    if (Error error = query->remove())
        showError(error);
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

// QTableView tells assistive technology that the focus moved to the new
// current cell even when the grid does not have the focus, as after a lookup
// run from the search box: here only the focused grid says so.
void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    m_changingCurrent = true;
    QAbstractItemView::currentChanged(current, previous);
    m_changingCurrent = false;
    tellCurrentCell();
}

// The blank row of an empty result is no row to assistive technology.
void TDBGrid::tellCurrentCell()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_model->isRecord(current.row()) || !hasFocus()
        || !QAccessible::isActive())
        return;
    // Cells are numbered as the table's accessible children, after the
    // corner and a row of column headers, each row after its row header.
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild((current.row() + 1) * (m_model->columnCount() + 1) + current.column() + 1);
    QAccessible::updateAccessibility(&event);
}

QModelIndex TDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const int lastColumn = m_model->columnCount() - 1;
    const int lastRow = m_model->rowCount() - 1;
    // No wrapping from the last cell to the first or back.
    if (cursorAction == MoveNext && current.row() == lastRow && current.column() == lastColumn)
        return current;
    if (cursorAction == MovePrevious && current.row() == 0 && current.column() == 0)
        return current;
    return QTableView::moveCursor(cursorAction, modifiers);
}

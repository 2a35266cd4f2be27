// The grid over its dataset: following the dataset's resets and moves, the
// gate that every change of the current cell passes, and the rows' saves,
// additions and deletions. The cell editor is in dbgridediting.cpp, the keys,
// the focus and the mouse in dbgridkeys.cpp.

#include "dbgrid.h"
#include "dbgridaccessible.h"
#include "dbgridcelleditor.h"

#include "datasetmodel.h"
#include "datasource.h"
#include "errordisplay.h"
#include "query.h"
#include "titleheader.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopedValueRollback>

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
    // Qt's own headers, but measured in the font they draw in (neither
    // highlights a section); clickable, as QTableView makes its own.
    setHorizontalHeader(new TitleHeader(Qt::Horizontal, this));
    setVerticalHeader(new TitleHeader(Qt::Vertical, this));
    horizontalHeader()->setSectionsClickable(true);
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

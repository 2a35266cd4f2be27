/*
 * Stands between assistive technology and the accessible interface Qt builds for a table view,
 * passing most calls on and changing the answers about rows, the corner cell and validity. Once
 * install has registered the factory, a query for a grid reaches gridAccessible, which gets Qt's
 * interface through a nested query and wraps it in GridAccessible. The wrapper uses that one
 * object through two pointers, m_standard for the tree of children and m_table for the table
 * calls. Whatever depends on rows first asks hasRows, so the child count, the row count and the
 * cells agree with each other.
 */
#include "dbgridaccessible.h"

#include "datasetmodel.h"
#include "dbgrid.h"

#include <QAccessible>
#include <QHeaderView>
#include <QPointer>

namespace {

// The cell above the row marks, which Qt leaves without a name.
class CornerAccessible : public QAccessibleInterface
{
public:
    explicit CornerAccessible(TDBGrid *grid)
        : m_grid(grid)
    {
    }

    // The QPointer turns null when the grid is destroyed, so a corner still held by a client
    // reports itself invalid.
    bool isValid() const override { return m_grid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        // The cache answers with the GridAccessible wrapper, whose child 0 is this corner again,
        // so walking up and down stays consistent.
        return QAccessible::queryAccessibleInterface(m_grid);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("行") : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_grid)
            return QRect();
        // The headers begin just inside the frame, so the corner starts one frame width in from
        // the grid's top left and is as wide as the row marks and as high as the column headers.
        const QPoint topLeft
            = m_grid->mapToGlobal(QPoint(m_grid->frameWidth(), m_grid->frameWidth()));
        return QRect(
            topLeft,
            QSize(m_grid->verticalHeader()->width(), m_grid->horizontalHeader()->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override { return QAccessible::State(); }

private:
    QPointer<TDBGrid> m_grid;
};

// Qt's table interface for the grid, with the differences above; all the rest
// is passed on.
class GridAccessible : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    GridAccessible(TDBGrid *grid, QAccessibleInterface *standard)
        : m_grid(grid)
        , m_standard(standard)
        , m_table(standard->tableInterface())
    {
    }

    ~GridAccessible() override
    {
        // deleteAccessibleInterface takes the id, drops the cache entry and deletes the object.
        // The corner exists only if a client once asked for it.
        if (m_corner)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_corner));
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_standard));
    }

    // While false, assistive technology is told nothing about the grid.
    bool isValid() const override
    {
        return m_grid && !m_grid->takingFocusBack() && m_standard->isValid();
    }
    QObject *object() const override { return m_standard->object(); }
    QWindow *window() const override { return m_standard->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_standard->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_standard->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_standard->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_standard->parent(); }
    QAccessibleInterface *child(int index) const override
    {
        // Qt numbers children row by row with the headers included, so only index 0 needs
        // replacing. With three columns, 1 to 3 are the column headers, 4 the first row's mark and
        // 5 its first cell.
        return index == 0 && hasCorner() ? corner() : m_standard->child(index);
    }
    int childCount() const override
    {
        // The blank row takes one child per column plus one for its row mark. With three columns
        // Qt counts (1 + 1) * (3 + 1) = 8 children; taking off 4 leaves the corner and the three
        // column headers.
        const int blankRow = hasRows() ? 0 : m_grid->model()->columnCount() + 1;
        return m_standard->childCount() - blankRow;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The null test comes first because m_corner is itself null until the corner is made, and
        // a null child would otherwise be found at index 0.
        return child && child == m_corner ? 0 : m_standard->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_standard->text(t); }
    void setText(QAccessible::Text t, const QString &text) override
    {
        m_standard->setText(t, text);
    }
    QRect rect() const override { return m_standard->rect(); }
    QAccessible::Role role() const override { return m_standard->role(); }
    QAccessible::State state() const override { return m_standard->state(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this, clients would get Qt's table and see the blank row. The cast matters: the
        // result travels as a void pointer, and the table base lies at another address than the
        // start of this object.
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return m_standard->interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return m_table->caption(); }
    QAccessibleInterface *summary() const override { return m_table->summary(); }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        return hasRows() ? m_table->cellAt(row, column) : nullptr;
    }
    int selectedCellCount() const override { return hasRows() ? m_table->selectedCellCount() : 0; }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        return hasRows() ? m_table->selectedCells() : QList<QAccessibleInterface *>();
    }
    QString columnDescription(int column) const override
    {
        return m_table->columnDescription(column);
    }
    QString rowDescription(int row) const override { return m_table->rowDescription(row); }
    int selectedColumnCount() const override { return m_table->selectedColumnCount(); }
    int selectedRowCount() const override { return hasRows() ? m_table->selectedRowCount() : 0; }
    int columnCount() const override { return m_table->columnCount(); }
    int rowCount() const override { return hasRows() ? m_table->rowCount() : 0; }
    QList<int> selectedColumns() const override { return m_table->selectedColumns(); }
    QList<int> selectedRows() const override
    {
        return hasRows() ? m_table->selectedRows() : QList<int>();
    }
    bool isColumnSelected(int column) const override { return m_table->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return hasRows() && m_table->isRowSelected(row); }
    bool selectRow(int row) override { return m_table->selectRow(row); }
    bool selectColumn(int column) override { return m_table->selectColumn(column); }
    bool unselectRow(int row) override { return m_table->unselectRow(row); }
    bool unselectColumn(int column) override { return m_table->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // Qt's table keeps track of the cells it has handed out and needs these notices to keep
        // them in step with the model.
        m_table->modelChange(event);
    }

private:
    bool hasRows() const
    {
        // Asks about row 0 instead of counting rows, because the blank row counts as one in the
        // model. With the grid gone or another kind of model set, the answer is false.
        const auto model = m_grid ? qobject_cast<DataSetModel *>(m_grid->model()) : nullptr;
        return model && model->isRecord(0);
    }

    // Qt's table puts its corner first when both headers are shown.
    bool hasCorner() const
    {
        return m_grid && !m_grid->verticalHeader()->isHidden()
            && !m_grid->horizontalHeader()->isHidden();
    }

    QAccessibleInterface *corner() const
    {
        // Made on the first request and then reused, so clients keep seeing the same object.
        // Having no QObject behind it, it must be registered by hand to get an id, which the
        // destructor uses to delete it.
        if (!m_corner) {
            m_corner = new CornerAccessible(m_grid);
            QAccessible::registerAccessibleInterface(m_corner);
        }
        return m_corner;
    }

    QPointer<TDBGrid> m_grid;
    QAccessibleInterface *m_standard;
    QAccessibleTableInterface *m_table;
    mutable QAccessibleInterface *m_corner = nullptr;
};

// Qt's own interface for the grid is asked for from here, as for a plain
// table view; the cache then holds ours for the grid, and ours owns Qt's.
QAccessibleInterface *gridAccessible(const QString &className, QObject *object)
{
    static bool askingQt = false;
    // Qt tries the class names from the object's own class upwards, so a subclass of TDBGrid gets
    // here too. Returning null during the nested query makes Qt go on to the base classes and
    // build its table interface; without the flag the query would recurse without end.
    if (askingQt || className != QLatin1String("TDBGrid") || !object)
        return nullptr;
    askingQt = true;
    QAccessibleInterface *standard = QAccessible::queryAccessibleInterface(object);
    askingQt = false;
    if (!standard || !standard->tableInterface())
        return nullptr; // never for a table view; Qt's stays as it is
    return new GridAccessible(static_cast<TDBGrid *>(object), standard);
}

} // namespace

namespace DBGridAccessible {

void install()
{
    // Qt returns an interface it has already cached without asking the factories, so a grid
    // queried before this call would keep Qt's own.
    QAccessible::installFactory(gridAccessible);
}

} // namespace DBGridAccessible

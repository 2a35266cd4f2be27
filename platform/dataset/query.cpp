#include "query.h"

#include "cellio.h"
#include "connection.h"
#include "memorylimit.h"
#include "sqlite.h"
#include "statementtext.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <new>

using Sqlite::quoted;

namespace {

// Views count rows in int, and an insert adds one.
constexpr int maxRows = std::numeric_limits<int>::max() - 1;
// What any result may hold without asking how much memory is left; the many
// small ones never ask.
constexpr std::size_t smallResult = std::size_t(32) << 20;

// The names under which a table's row key can be asked for, unless a column
// of the table has taken them.
const QStringList &rowKeyNames()
{
    static const QStringList names
        = {QStringLiteral("_rowid_"), QStringLiteral("rowid"), QStringLiteral("oid")};
    return names;
}

// The table's declaration of a column; names compare as the engine compares them.
const Sqlite::TableColumn *findColumn(const QList<Sqlite::TableColumn> &columns,
                                      const QString &name)
{
    for (const Sqlite::TableColumn &column : columns) {
        if (Sqlite::sameName(column.name, name))
            return &column;
    }
    return nullptr;
}

// Notes whether the statement being prepared reads any table through a view.
int noteViewReads(void *throughView, int action, const char *, const char *, const char *,
                  const char *view)
{
    if (action == SQLITE_READ && view)
        *static_cast<bool *>(throughView) = true;
    return SQLITE_OK;
}

int prepareNotingViews(Sqlite::Statement &statement, sqlite3 *db, const QString &sql,
                       bool *throughView)
{
    *throughView = false;
    sqlite3_set_authorizer(db, noteViewReads, throughView);
    const int rc = statement.prepare(db, sql);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    return rc;
}

// The one table of the main database that every result column from `first`
// on comes from, or nothing.
QString baseTable(sqlite3_stmt *statement, int first)
{
    const int count = sqlite3_column_count(statement);
    const char *table = count > first ? sqlite3_column_table_name(statement, first) : nullptr;
    for (int c = first; table && c < count; ++c) {
        if (qstrcmp(sqlite3_column_table_name(statement, c), table) != 0
            || qstrcmp(sqlite3_column_database_name(statement, c), "main") != 0)
            return QString();
    }
    return QString::fromUtf8(table);
}

} // namespace

struct TADOQuery::Prepared
{
    Sqlite::Statement statement;
    bool keyed = false;
    QList<Sqlite::TableColumn> columns;
};

TADOQuery::TADOQuery(QObject *parent)
    : QObject(parent)
{
}

TADOQuery::~TADOQuery() = default;

void TADOQuery::setSQL(const QStringList &lines)
{
    m_sql = lines;
    m_parameters.clear();
    for (const QString &name : StatementText::parameterNames(m_sql.join(QLatin1Char('\n'))))
        m_parameters.append({name, QVariant()});
}

Parameter *TADOQuery::parameterByName(const QString &name)
{
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (Parameter &parameter : m_parameters) {
        if (parameter.name.compare(bare, Qt::CaseInsensitive) == 0)
            return &parameter;
    }
    return nullptr;
}

int TADOQuery::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        if (Sqlite::sameName(m_fields[std::size_t(i)].name, name))
            return i;
    }
    return -1;
}

// To write rows back, each row needs its table's key: when every column comes
// from one table (and not through a view, whose rows are the view's: writing
// them to the table behind it would go around the view's own triggers), the
// key is asked for as an extra first column, under a name that no column of
// that table hides.
Error TADOQuery::prepare(Prepared *prepared)
{
    sqlite3 *db = m_connection->handle();
    const QString sql = m_sql.join(QLatin1Char('\n'));
    m_baseTable.clear();
    m_keyColumn.clear();
    m_rowsKeyed = false;
    m_wholeRows = false;
    prepared->keyed = false;
    prepared->columns.clear();

    const bool tableRows = StatementText::selectsTableRows(sql);
    bool throughView = false;
    for (const QString &alias : rowKeyNames()) {
        if (!tableRows
            || prepareNotingViews(prepared->statement, db,
                                  StatementText::withLeadingColumn(sql, alias), &throughView)
                != SQLITE_OK
            || throughView)
            break;
        const QString table = baseTable(prepared->statement.get(), 0);
        if (table.isEmpty() || Sqlite::isVirtualTable(db, table))
            break;
        if (prepared->columns.isEmpty())
            prepared->columns = Sqlite::tableColumns(db, table);
        if (findColumn(prepared->columns, alias))
            continue;
        prepared->keyed = true;
        m_rowsKeyed = true;
        m_baseTable = table;
        m_keyColumn = alias;
        return {};
    }
    prepared->columns.clear();
    const int rc = prepareNotingViews(prepared->statement, db, sql, &throughView);
    if (rc != SQLITE_OK)
        return Sqlite::failure(db, rc);

    // A result as wide as the engine allows has no room for the key: the rows
    // of its one table are found again by their values instead.
    if (!tableRows || throughView || !StatementText::readsOneSource(sql)
        || sqlite3_column_count(prepared->statement.get())
            < sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1))
        return {};
    const QString table = baseTable(prepared->statement.get(), 0);
    if (table.isEmpty() || Sqlite::isVirtualTable(db, table))
        return {};
    const QList<Sqlite::TableColumn> columns = Sqlite::tableColumns(db, table);
    for (const QString &alias : rowKeyNames()) {
        if (findColumn(columns, alias))
            continue;
        // A table without row keys has the name for none.
        Sqlite::Statement probe;
        if (probe.prepare(db, QStringLiteral("SELECT %1 FROM %2").arg(alias, quoted(table)))
            == SQLITE_OK) {
            prepared->columns = columns;
            m_baseTable = table;
            m_keyColumn = alias;
        }
        break;
    }
    return {};
}

Error TADOQuery::bindParameters(sqlite3_stmt *statement)
{
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) {
        const char *name = sqlite3_bind_parameter_name(statement, i);
        const Parameter *parameter = name ? parameterByName(QString::fromUtf8(name)) : nullptr;
        if (!parameter)
            return Error::failure(
                QStringLiteral("参数 %1 没有值").arg(QString::fromUtf8(name ? name : "?")));
        const int rc = Sqlite::bind(statement, i, parameter->value);
        if (rc != SQLITE_OK)
            return Sqlite::failure(m_connection->handle(), rc);
    }
    return {};
}

void TADOQuery::describeFields(sqlite3_stmt *statement, int firstColumn,
                               const QList<Sqlite::TableColumn> &columns)
{
    m_fields.clear();
    for (int c = firstColumn; c < sqlite3_column_count(statement); ++c) {
        Field field(QString::fromUtf8(sqlite3_column_name(statement, c)),
                    QString::fromUtf8(sqlite3_column_decltype(statement, c)));
        field.originColumn = QString::fromUtf8(sqlite3_column_origin_name(statement, c));
        const Sqlite::TableColumn *declared = findColumn(columns, field.originColumn);
        // The table hands out integer keys itself, and changing one would
        // move the row: they are shown, not edited, whether declared or
        // asked for under one of the key's own names.
        const bool integerKey = !declared
            || (declared->primaryKey
                && declared->declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive)
                    == 0);
        field.readOnly = m_baseTable.isEmpty() || field.type == FieldType::Blob || integerKey;
        field.required = declared && declared->notNull && !declared->hasDefault && !integerKey;
        m_fields.push_back(field);
    }
    // Whether rows alike in every field are alike in every column of the table.
    m_wholeRows = !m_baseTable.isEmpty();
    for (const Sqlite::TableColumn &column : columns) {
        m_wholeRows
            = m_wholeRows && std::any_of(m_fields.begin(), m_fields.end(), [&](const Field &field) {
                  return Sqlite::sameName(field.originColumn, column.name);
              });
    }
}

Error TADOQuery::Open()
{
    if (Active())
        return {};
    if (!m_connection)
        return Error::failure(QStringLiteral("查询没有连接到数据库"));
    if (Error error = m_connection->Open())
        return error;

    // One snapshot for everything an open reads: the schema, the table's
    // columns and the rows, under one shared lock instead of one per statement.
    TADOConnection::Work work(m_connection);
    Sqlite::Transaction snapshot(m_connection->handle());
    if (sqlite3_get_autocommit(m_connection->handle()))
        snapshot.begin();
    Prepared prepared;
    if (Error error = prepare(&prepared))
        return error;
    sqlite3_stmt *statement = prepared.statement.get();
    if (Error error = bindParameters(statement))
        return error;

    const int first = prepared.keyed ? 1 : 0;
    describeFields(statement, first, prepared.columns);

    // The rows go into a store of their own, which the result takes only
    // once every row is in: until then the query stays closed, and a result
    // too large to hold leaves nothing behind.
    RowStore rows(fieldCount());
    std::size_t limit = m_memoryLimit ? m_memoryLimit : smallResult;
    bool limitKnown = m_memoryLimit != 0;
    bool tooLarge = false;
    int rc;
    std::int64_t ordinal = 0;
    const int columns = sqlite3_column_count(statement);
    try {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            // Straight from the engine's buffers into the arena: this loop is
            // what a large listing costs.
            std::size_t most = 0;
            for (int c = first; c < columns; ++c)
                most += RowStore::mostPerCell + std::size_t(sqlite3_column_bytes(statement, c)) + 8;
            if (rows.bytesHeld() + most > limit && !limitKnown) {
                limit = std::max(MemoryLimit::forResult(), limit);
                limitKnown = true;
            }
            if (rows.bytesHeld() + most > limit || rows.rowCount() == maxRows) {
                tooLarge = true;
                break;
            }
            char *out = rows.reserve(most);
            for (int c = first; c < columns; ++c)
                out = CellIo::writeColumn(out, statement, c);
            rows.appendReserved(out,
                                prepared.keyed ? sqlite3_column_int64(statement, 0) : ordinal++);
        }
    } catch (const std::bad_alloc &) {
        tooLarge = true;
    }
    if (tooLarge || rc != SQLITE_DONE) {
        const Error error = tooLarge
            ? Error::failure(Error::TooLarge,
                             QStringLiteral("查询结果太大，超出了能够容纳的内存（约 %1 MB），"
                                            "已停止读取，结果为空。请缩小查询范围。")
                                 .arg(limit >> 20))
            : Sqlite::failure(m_connection->handle(), rc);
        m_fields.clear();
        m_baseTable.clear();
        return error;
    }
    m_schemaVersion = Sqlite::schemaVersion(m_connection->handle());
    m_connection->noteFileSeen();

    emit aboutToReset();
    m_rows = std::move(rows);
    m_openSerial = m_connection->openSerial();
    m_state = DataSetState::Browse;
    m_recNo = recordCount() > 0 ? 0 : -1;
    clearChanges();
    emit reset();
    emit stateChanged();
    emit currentChanged(m_recNo);
    return {};
}

void TADOQuery::Close()
{
    if (!Active())
        return;
    emit aboutToReset();
    m_state = DataSetState::Inactive;
    m_rows.clear(0);
    m_fields.clear();
    m_changes.clear();
    m_modified = false;
    m_baseTable.clear();
    m_recNo = -1;
    emit reset();
    emit stateChanged();
}

QVariant TADOQuery::value(int row, int column) const
{
    if (row == m_recNo && m_state != DataSetState::Browse && m_changes[std::size_t(column)])
        return *m_changes[std::size_t(column)];
    return CellIo::cellValue(m_rows.cell(row, column));
}

QString TADOQuery::displayText(int row, int column) const
{
    return m_fields[std::size_t(column)].displayText(value(row, column));
}

QString TADOQuery::editText(int row, int column) const
{
    return m_fields[std::size_t(column)].editText(value(row, column));
}

void TADOQuery::setCurrent(int row)
{
    if (row == m_recNo)
        return;
    m_recNo = row;
    emit currentChanged(row);
}

void TADOQuery::setState(DataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

Error TADOQuery::moveTo(int row)
{
    if (!Active() || row == m_recNo)
        return {};
    m_droppedRow = -1;
    if (Error error = finishRow())
        return error;
    if (m_droppedRow >= 0 && row > m_droppedRow)
        --row;
    setCurrent(qBound(recordCount() > 0 ? 0 : -1, row, recordCount() - 1));
    return {};
}

Error TADOQuery::finishRow()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return {};
    if (m_modified)
        return post();
    cancel();
    return {};
}

QString TADOQuery::readOnlyReason() const
{
    return Active() && !m_baseTable.isEmpty() ? m_connection->readOnlyReason() : QString();
}

Error TADOQuery::notModifiable() const
{
    const QString reason = readOnlyReason();
    return Error::failure(Error::ReadOnly,
                          reason.isEmpty() ? QStringLiteral("这个结果不能修改") : reason);
}

Error TADOQuery::edit()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return {};
    if (!Active())
        return Error::failure(Error::ReadOnly, QStringLiteral("结果没有打开，不能修改"));
    if (!canModify())
        return notModifiable();
    if (isEmpty())
        return insert();
    clearChanges();
    setState(DataSetState::Edit);
    return {};
}

Error TADOQuery::insert()
{
    return addNewRow(false);
}

Error TADOQuery::append()
{
    return addNewRow(true);
}

Error TADOQuery::addNewRow(bool atEnd)
{
    if (Error error = finishRow())
        return error;
    if (!canModify())
        return notModifiable();
    if (atEnd) {
        insertNewRow(recordCount(), m_recNo);
    } else {
        const int row = qMax(m_recNo, 0);
        insertNewRow(row, row);
    }
    return {};
}

void TADOQuery::insertNewRow(int row, int rowAfterCancel)
{
    emit rowAboutToBeInserted(row);
    m_rows.beginRecord();
    for (int c = 0; c < fieldCount(); ++c)
        m_rows.addNull();
    m_rows.insertRecord(row, 0);
    clearChanges();
    m_rowAfterCancel = rowAfterCancel;
    m_state = DataSetState::Insert;
    m_recNo = row;
    emit rowInserted(row);
    emit stateChanged();
    emit currentChanged(row);
}

void TADOQuery::removeRow(int row)
{
    emit rowAboutToBeRemoved(row);
    m_rows.removeRow(row);
    emit rowRemoved(row);
}

Error TADOQuery::setFieldText(int column, const QString &text)
{
    if (column < 0 || column >= fieldCount())
        return Error::failure(QStringLiteral("没有第 %1 列").arg(column + 1));
    QVariant converted;
    if (Error error = m_fields[std::size_t(column)].textToValue(text, &converted))
        return error;
    return setFieldValue(column, converted);
}

Error TADOQuery::setFieldValue(int column, const QVariant &value)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return Error::failure(QStringLiteral("这一行不在编辑状态"));
    const Field &field = m_fields[std::size_t(column)];
    if (field.readOnly)
        return Error::failure(Error::ReadOnly, QStringLiteral("字段 %1 不能修改").arg(field.name));
    m_changes[std::size_t(column)] = value;
    m_modified = true;
    emit rowChanged(m_recNo);
    return {};
}

int TADOQuery::firstMissingRequired() const
{
    if (m_state == DataSetState::Inactive || m_recNo < 0)
        return -1;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_fields[std::size_t(c)].required && !value(m_recNo, c).isValid())
            return c;
    }
    return -1;
}

Error TADOQuery::post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return {};
    if (!m_modified) {
        cancel();
        return {};
    }
    const int missing = firstMissingRequired();
    if (missing >= 0) {
        return Error::failure(
            Error::InvalidValue,
            QStringLiteral("字段 %1 必须有值").arg(m_fields[std::size_t(missing)].name));
    }
    if (Error error = writeCurrentRow())
        return error;
    clearChanges();
    setState(DataSetState::Browse);
    emit rowChanged(m_recNo);
    return {};
}

void TADOQuery::cancel()
{
    if (m_state == DataSetState::Insert) {
        m_droppedRow = m_recNo;
        dropCurrentRow(m_rowAfterCancel);
        return;
    }
    if (m_state == DataSetState::Edit) {
        clearChanges();
        setState(DataSetState::Browse);
        emit rowChanged(m_recNo);
    }
}

void TADOQuery::clearChanges()
{
    m_changes.assign(m_fields.size(), std::nullopt);
    m_modified = false;
}

void TADOQuery::dropCurrentRow(int rowAfter)
{
    const int row = m_recNo;
    clearChanges();
    // Browsing before the row goes, so that whatever the removal sets off
    // finds no row to finish.
    m_state = DataSetState::Browse;
    removeRow(row);
    m_recNo = qMin(rowAfter, recordCount() - 1);
    emit stateChanged();
    emit currentChanged(m_recNo);
}

Error TADOQuery::remove()
{
    if (!Active() || isEmpty())
        return {};
    if (m_state == DataSetState::Insert) {
        cancel();
        return {};
    }
    if (!canModify())
        return notModifiable();
    if (Error error = deleteCurrentRow())
        return error;
    dropCurrentRow(m_recNo);
    return {};
}

// Rows are written back only to the file they were read from, through the
// connection that read them.
Error TADOQuery::checkConnection() const
{
    if (!m_connection->Connected() || m_connection->openSerial() != m_openSerial) {
        return Error::failure(
            Error::FileChanged,
            QStringLiteral("这些行读出之后，数据库文件已关闭或重新打开，不能写回，"
                           "文件没有改变。请重新查询。"));
    }
    return m_connection->checkFile();
}

// The row of the file that the current row was read from, found inside the
// write's transaction: it must still hold every value as it was read, or
// another connection changed or deleted it since.
Error TADOQuery::findRowAsRead(std::int64_t *key, bool deleting) const
{
    sqlite3 *db = m_connection->handle();
    const QString action = deleting ? QStringLiteral("没有删除") : QStringLiteral("没有保存");
    Sqlite::Statement statement;
    if (!m_rowsKeyed) {
        int rc = statement.prepare(
            db,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 2")
                .arg(m_keyColumn, quoted(m_baseTable), rowCriteria(m_recNo, 0, fieldCount())));
        for (int c = 0; rc == SQLITE_OK && c < fieldCount(); ++c)
            rc = CellIo::bindCell(statement.get(), c + 1, m_rows.cell(m_recNo, c));
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW)
            *key = sqlite3_column_int64(statement.get(), 0);
        if (rc == SQLITE_ROW && !m_wholeRows && sqlite3_step(statement.get()) == SQLITE_ROW) {
            return Error::failure(
                Error::AmbiguousRow,
                QStringLiteral("文件中有几行与这一行的各列都相同，无法确定是哪一行，%1。")
                    .arg(action));
        }
        if (rc == SQLITE_DONE) {
            return Error::failure(
                Error::RowChanged,
                QStringLiteral("这一行在读出之后已被别人修改或删除，%1。请取消编辑后重新查询。")
                    .arg(action));
        }
        return rc == SQLITE_ROW ? Error() : Sqlite::failure(db, rc);
    }

    *key = m_rows.key(m_recNo);
    int rc = statement.prepare(db, selectRowSql());
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(statement.get(), 1, *key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return Sqlite::failure(db, rc);
    if (rc == SQLITE_DONE)
        return Error::failure(
            Error::RowChanged,
            QStringLiteral("这一行在读出之后已被别人删除，%1。请取消编辑后重新查询。").arg(action));
    for (int c = 0; c < fieldCount(); ++c) {
        if (!CellIo::sameAsColumn(m_rows.cell(m_recNo, c), statement.get(), c))
            return Error::failure(
                Error::RowChanged,
                QStringLiteral("这一行在读出之后已被别人修改，%1。请取消编辑后重新查询。")
                    .arg(action));
    }
    return {};
}

// "column IS value" for the fields from `first` up to `end`, each value as the
// row holds it, joined as a balanced tree: a chain of one AND per column of a
// wide table would be deeper than the engine allows. The values are compared
// as stored: "+" keeps the column's type from converting the value (a text
// '0571' to the number 571), and numbers must be of the same kind.
QString TADOQuery::rowCriteria(int row, int first, int end) const
{
    if (end - first == 1) {
        const QString column = quoted(m_fields[std::size_t(first)].originColumn);
        switch (m_rows.cell(row, first).type) {
        case Cell::Integer:
            return QStringLiteral("(+%1 IS ? AND typeof(%1) = 'integer')").arg(column);
        case Cell::Float:
            return QStringLiteral("(+%1 IS ? AND typeof(%1) = 'real')").arg(column);
        default:
            return QStringLiteral("+%1 IS ? COLLATE BINARY").arg(column);
        }
    }
    const int middle = first + (end - first) / 2;
    return QStringLiteral("(%1 AND %2)")
        .arg(rowCriteria(row, first, middle), rowCriteria(row, middle, end));
}

QString TADOQuery::selectRowSql() const
{
    QStringList columns;
    for (const Field &field : m_fields)
        columns << quoted(field.originColumn);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
        .arg(columns.join(QLatin1String(", ")), quoted(m_baseTable), m_keyColumn);
}

// The rows that one statement changes, its triggers' changes included, as the
// engine reports them one by one, and whether the engine counted changes it
// did not report (a table emptied at once, a table without row keys).
class TADOQuery::ChangeWatch
{
public:
    explicit ChangeWatch(sqlite3 *db)
        : m_db(db)
        , m_before(sqlite3_total_changes64(db))
    {
        sqlite3_update_hook(db, &ChangeWatch::changed, this);
    }
    ~ChangeWatch() { sqlite3_update_hook(m_db, nullptr, nullptr); }
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    // Whether every change was to this one row of the table (named as the
    // schema spells it, as the engine reports it).
    bool onlyRow(const QString &table, std::int64_t key) const
    {
        return m_reported > 0 && m_oneRow && m_key == key && m_database == "main"
            && m_table == table && sqlite3_total_changes64(m_db) - m_before == m_reported;
    }

private:
    static void changed(void *watch, int, const char *database, const char *table,
                        sqlite3_int64 key)
    {
        auto self = static_cast<ChangeWatch *>(watch);
        if (self->m_reported++ == 0) {
            self->m_database = database;
            self->m_table = QString::fromUtf8(table);
            self->m_key = key;
        } else if (key != self->m_key || self->m_database != database
                   || self->m_table != QString::fromUtf8(table)) {
            self->m_oneRow = false;
        }
    }

    sqlite3 *m_db;
    sqlite3_int64 m_before;
    sqlite3_int64 m_reported = 0;
    bool m_oneRow = true;
    QByteArray m_database;
    QString m_table;
    std::int64_t m_key = 0;
};

// What the file's own rules did to a write that went through without an
// error: the write must have changed its row, and nothing else.
Error TADOQuery::checkChanges(const ChangeWatch &watch, std::int64_t key, bool deleting) const
{
    const QString action = deleting ? QStringLiteral("删除") : QStringLiteral("保存");
    if (sqlite3_changes(m_connection->handle()) != 1) {
        return Error::failure(
            Error::FileRules,
            QStringLiteral("数据库文件自己的规则（触发器或冲突处理）忽略了这一行的%1，"
                           "文件没有改变。")
                .arg(action));
    }
    if (!watch.onlyRow(m_baseTable, key)) {
        return Error::failure(
            Error::FileRules,
            QStringLiteral("数据库文件自己的规则（触发器）会同时改动文件中的其他行，"
                           "为保护这些行，没有%1，文件没有改变。")
                .arg(action));
    }
    return {};
}

// Runs a write of the current row as one transaction, which commits only when
// the write succeeded and the file is still the one the rows were read from,
// unchanged behind the engine's back and with the same schema. The file is
// checked once the transaction holds the write lock and before anything is
// read through the engine's cache, which trusts the file not to change
// behind its back.
template<typename Write>
Error TADOQuery::inWriteTransaction(Write write)
{
    if (Error error = checkConnection())
        return error;
    sqlite3 *db = m_connection->handle();
    TADOConnection::Work work(m_connection);
    Error error;
    {
        Sqlite::Transaction transaction(db);
        const int rc = transaction.begin(Sqlite::Transaction::Immediate);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        // A file changed behind the engine's back is never noted as seen.
        if (Error changed = m_connection->checkFile())
            return changed;
        if (Sqlite::schemaVersion(db) != m_schemaVersion) {
            error = Error::failure(Error::SchemaChanged,
                                   QStringLiteral("这些行读出之后，数据库文件中表的结构被别的程序"
                                                  "改变了，不能写回，文件没有改变。请重新查询。"));
        }
        if (!error)
            error = write(db);
        if (!error)
            error = m_connection->checkFile(true);
        if (!error && transaction.commit() != SQLITE_OK)
            error = Sqlite::failure(db, sqlite3_extended_errcode(db));
    } // rolled back unless committed
    if (!error)
        m_connection->emptyLog();
    m_connection->noteFileSeen();
    return error;
}

// Each write is one transaction: the row is checked against what was read,
// written with ABORT for any conflict (the file's REPLACE would delete other
// rows, its IGNORE would drop the write without a word), checked to have
// changed exactly its own row, and read back, all before anything commits.
Error TADOQuery::writeCurrentRow()
{
    const bool inserting = m_state == DataSetState::Insert;
    QStringList columns;
    std::vector<QVariant> values;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_changes[std::size_t(c)]) {
            columns << quoted(m_fields[std::size_t(c)].originColumn);
            values.push_back(*m_changes[std::size_t(c)]);
        }
    }

    QString sql;
    if (inserting) {
        sql = QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(m_baseTable), columns.join(QLatin1String(", ")),
                       QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")));
    } else {
        QStringList assignments;
        for (const QString &column : columns)
            assignments << column + QLatin1String(" = ?");
        sql = QStringLiteral("UPDATE OR ABORT %1 SET %2 WHERE %3 = ?")
                  .arg(quoted(m_baseTable), assignments.join(QLatin1String(", ")), m_keyColumn);
    }

    std::int64_t key = 0;
    const Error error = inWriteTransaction([&](sqlite3 *db) {
        if (!inserting) {
            if (Error error = findRowAsRead(&key, false))
                return error;
        }
        Sqlite::Statement statement;
        int rc = statement.prepare(db, sql);
        for (int i = 0; rc == SQLITE_OK && i < int(values.size()); ++i)
            rc = Sqlite::bind(statement.get(), i + 1, values[std::size_t(i)]);
        if (rc == SQLITE_OK && !inserting)
            rc = sqlite3_bind_int64(statement.get(), int(values.size()) + 1, key);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        if (Error error = stepWrite(statement.get(), inserting ? &key : nullptr, key, false))
            return error;
        // Read back what the file now holds: the engine may have converted a
        // value, or filled in a default, and later writes compare against it.
        // The row takes it only once the write is committed.
        return readBackRow(key);
    });
    if (!error)
        m_rows.replaceRecord(m_recNo, key);
    return error;
}

Error TADOQuery::readBackRow(std::int64_t key)
{
    sqlite3 *db = m_connection->handle();
    Sqlite::Statement statement;
    int rc = statement.prepare(db, selectRowSql());
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(statement.get(), 1, key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) {
        return Error::failure(Error::FileRules,
                              QStringLiteral("数据库文件自己的规则（触发器）删除了要保存的行，"
                                             "没有保存，文件没有改变。"));
    }
    if (rc != SQLITE_ROW)
        return Sqlite::failure(db, rc);
    // The row as saved is held beside the one it replaces until the save
    // commits: it needs room of its own.
    std::size_t most = 0;
    for (int c = 0; c < fieldCount(); ++c)
        most += RowStore::mostPerCell + 8 + std::size_t(sqlite3_column_bytes(statement.get(), c));
    bool tooLarge = !hasRoomFor(most);
    try {
        if (!tooLarge) {
            m_rows.beginRecord();
            for (int c = 0; c < fieldCount(); ++c)
                CellIo::addColumn(m_rows, statement.get(), c);
        }
    } catch (const std::bad_alloc &) {
        tooLarge = true;
    }
    if (tooLarge) {
        return Error::failure(Error::TooLarge,
                              QStringLiteral("保存后的这一行太大，超出了能够容纳的内存，没有保存，"
                                             "文件没有改变。"));
    }
    return {};
}

bool TADOQuery::hasRoomFor(std::size_t bytes) const
{
    const std::size_t total = m_rows.bytesHeld() + bytes;
    if (m_memoryLimit)
        return total <= m_memoryLimit;
    return total <= smallResult || total <= MemoryLimit::forResult();
}

Error TADOQuery::deleteCurrentRow()
{
    return inWriteTransaction([this](sqlite3 *db) {
        std::int64_t key = 0;
        if (Error error = findRowAsRead(&key, true))
            return error;
        Sqlite::Statement statement;
        int rc = statement.prepare(
            db,
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(m_baseTable), m_keyColumn));
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(statement.get(), 1, key);
        if (rc != SQLITE_OK)
            return Sqlite::failure(db, rc);
        return stepWrite(statement.get(), nullptr, key, true);
    });
}

// Steps a bound write of the row with this key, or of a new row whose key it
// gives in *insertedKey, and holds it to having changed that row alone.
Error TADOQuery::stepWrite(sqlite3_stmt *statement, std::int64_t *insertedKey, std::int64_t key,
                           bool deleting) const
{
    sqlite3 *db = m_connection->handle();
    ChangeWatch watch(db);
    if (sqlite3_step(statement) != SQLITE_DONE)
        return Sqlite::failure(db, sqlite3_extended_errcode(db));
    // Only a write that added a row leaves its key here.
    if (insertedKey && sqlite3_changes(db) == 1) {
        *insertedKey = sqlite3_last_insert_rowid(db);
        key = *insertedKey;
    }
    return checkChanges(watch, key, deleting);
}

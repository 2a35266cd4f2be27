/*
 * Runs a statement through the connection's engine, holds the rows in a RowStore and edits one row
 * at a time. Open() takes over a finished result; after that, changes gather in m_changes, which
 * value() lays over the stored row, until post() hands them to the row writer or cancel() drops
 * them. A new row already stands in the store, as nulls, while it is being filled in, so
 * cancelling has to remove it again. Moving and inserting call finishRow() first, so only the
 * current row can have pending changes.
 */
#include "query.h"

#include "connection.h"
#include "memorylimit.h"
#include "statementtext.h"

TADOQuery::TADOQuery(QObject *parent)
    : QObject(parent)
{
}

TADOQuery::~TADOQuery() = default;

void TADOQuery::setSQL(const QStringList &lines)
{
    m_sql = lines;
    m_parameters.clear();
    // A statement set again, as every lookup does, keeps its names.
    const QString text = m_sql.join(QLatin1Char('\n'));
    if (text != m_parsedText) {
        m_parsedText = text;
        m_parameterNames = StatementText::parameterNames(text);
    }
    // The values start out empty even when the names were kept, so parameters have to be filled in
    // after the SQL is set.
    for (const QString &name : std::as_const(m_parameterNames))
        m_parameters.append({name, QVariant()});
}

// The pointer leads into m_parameters: setSQL() empties that list and so makes it stale.
Parameter *TADOQuery::parameterByName(const QString &name)
{
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (Parameter &parameter : m_parameters) {
        if (sameSqlName(parameter.name, bare))
            return &parameter;
    }
    return nullptr;
}

int TADOQuery::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        if (sameSqlName(m_fields[std::size_t(i)].name, name))
            return i;
    }
    return -1;
}

Error TADOQuery::Open()
{
    // An open query is not run again; fresh rows need a Close() first.
    if (Active())
        return {};
    if (!m_connection)
        return Error::failure(QStringLiteral("查询没有连接到数据库"));
    if (Error error = m_connection->Open())
        return error;

    // The rows go into a store of their own, which the result takes only
    // once every row is in: until then the query stays closed, and a result
    // too large to hold leaves nothing behind.
    TADOConnection::Work work(m_connection);
    MemoryCeiling ceiling(m_memoryLimit);
    ReadResult result;
    if (Error error = m_connection->engine()->read(m_sql.join(QLatin1Char('\n')), m_parameters,
                                                   ceiling, &result))
        return error;

    // Nothing below can refuse any more. Listeners hear this while the old fields and rows are
    // still in place.
    emit aboutToReset();
    m_fields = std::move(result.fields);
    m_rows = std::move(result.rows);
    m_writer = std::move(result.writer);
    m_resultReadOnlyReason = result.readOnlyReason;
    m_state = DataSetState::Browse;
    m_currentRow = recordCount() > 0 ? 0 : -1;
    // Also sizes m_changes to the new fields, since value() and setFieldValue() index it by
    // column.
    clearChanges();
    emit reset();
    emit stateChanged();
    emit currentChanged(m_currentRow);
    return {};
}

// An unfinished edit is dropped here without being saved; finishRow() beforehand keeps it.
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
    m_writer.reset();
    m_currentRow = -1;
    emit reset();
    emit stateChanged();
}

QVariant TADOQuery::value(int row, int column) const
{
    // An entry that is set but holds an invalid QVariant is a change to null; an entry that is not
    // set means the column was left alone, and the stored value shows.
    if (row == m_currentRow && m_state != DataSetState::Browse && m_changes[std::size_t(column)])
        return *m_changes[std::size_t(column)];
    return m_rows.cell(row, column).value();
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
    if (row == m_currentRow)
        return;
    m_currentRow = row;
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
    if (!Active() || row == m_currentRow)
        return {};
    // Reset before finishing, because cancel() sets it only when it drops a new row.
    m_droppedRow = -1;
    // A refused save also stops the move, so the row stays current with its changes.
    if (Error error = finishRow())
        return error;
    // Rows below a dropped new row have moved up by one. If row 2 was dropped, a move to 5 must go
    // to 4, while a move to 1 stays as it is.
    if (m_droppedRow >= 0 && row > m_droppedRow)
        --row;
    // With no rows left both bounds are -1, which means no current row.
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
    if (!Active())
        return QString();
    // With a writer, only the connection can still forbid changes; without one, the reason is the
    // one that came with the result.
    return m_writer ? m_connection->readOnlyReason() : m_resultReadOnlyReason;
}

Error TADOQuery::notModifiable() const
{
    const QString reason = readOnlyReason();
    return Error::failure(Error::ReadOnly,
                          reason.isEmpty() ? QStringLiteral("这个结果不能修改") : reason);
}

Error TADOQuery::edit()
{
    // Returning early keeps the changes gathered so far, which clearChanges() below would lose.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return {};
    if (!Active())
        return Error::failure(Error::ReadOnly, QStringLiteral("结果没有打开，不能修改"));
    if (!canModify())
        return notModifiable();
    // There is no row to edit in an empty result, so a new one is started.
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
    // Comes before the position is worked out: finishing can drop an untouched new row, which
    // changes both the row count and the current row.
    if (Error error = finishRow())
        return error;
    if (!canModify())
        return notModifiable();
    if (atEnd) {
        insertNewRow(recordCount(), m_currentRow);
    } else {
        // In an empty result the current row is -1, and the new row goes to 0.
        const int row = qMax(m_currentRow, 0);
        // The row pushed down by the new one slides back to the same index on cancel, so both
        // positions are equal.
        insertNewRow(row, row);
    }
    return {};
}

void TADOQuery::insertNewRow(int row, int rowAfterCancel)
{
    emit rowAboutToBeInserted(row);
    m_rows.beginRecord();
    // RowStore walks a record by its column count, so every field needs a cell, even without a
    // value.
    for (int c = 0; c < fieldCount(); ++c)
        m_rows.addNull();
    m_rows.insertRecord(row, 0);
    clearChanges();
    m_rowAfterCancel = rowAfterCancel;
    // Set directly and announced below, so that listeners to the insertion already find the new
    // state and current row.
    m_state = DataSetState::Insert;
    m_currentRow = row;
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

// The column must be in range; setFieldText() checks that before it calls here. A value equal to
// the stored one still counts as a change.
Error TADOQuery::setFieldValue(int column, const QVariant &value)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return Error::failure(QStringLiteral("这一行不在编辑状态"));
    const Field &field = m_fields[std::size_t(column)];
    if (field.readOnly)
        return Error::failure(Error::ReadOnly, QStringLiteral("字段 %1 不能修改").arg(field.name));
    // Kept apart from m_rows, so that the writer gets the row as it was read along with the
    // changes.
    m_changes[std::size_t(column)] = value;
    m_modified = true;
    emit rowChanged(m_currentRow);
    return {};
}

int TADOQuery::firstMissingRequired() const
{
    if (m_state == DataSetState::Inactive || m_currentRow < 0)
        return -1;
    for (int c = 0; c < fieldCount(); ++c) {
        // Asking value() makes pending changes count: a required column just emptied is reported,
        // one just filled in is not.
        if (m_fields[std::size_t(c)].required && !value(m_currentRow, c).isValid())
            return c;
    }
    return -1;
}

Error TADOQuery::post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return {};
    // Nothing is written for an untouched row, and an untouched new row disappears instead of
    // being saved as nulls.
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
    // Returns before the changes are cleared, so the same row can be corrected and posted again.
    if (Error error = writeCurrentRow())
        return error;
    clearChanges();
    setState(DataSetState::Browse);
    emit rowChanged(m_currentRow);
    return {};
}

void TADOQuery::cancel()
{
    if (m_state == DataSetState::Insert) {
        // Noted for moveTo(), whose target may lie below the row that goes.
        m_droppedRow = m_currentRow;
        dropCurrentRow(m_rowAfterCancel);
        return;
    }
    if (m_state == DataSetState::Edit) {
        clearChanges();
        setState(DataSetState::Browse);
        emit rowChanged(m_currentRow);
    }
}

void TADOQuery::clearChanges()
{
    m_changes.assign(m_fields.size(), std::nullopt);
    m_modified = false;
}

void TADOQuery::dropCurrentRow(int rowAfter)
{
    const int row = m_currentRow;
    clearChanges();
    // Browsing before the row goes, so that whatever the removal sets off
    // finds no row to finish.
    m_state = DataSetState::Browse;
    removeRow(row);
    // Deleting the last of five rows, row 4, leaves four, so the current row becomes 3; when none
    // is left it becomes -1.
    m_currentRow = qMin(rowAfter, recordCount() - 1);
    emit stateChanged();
    emit currentChanged(m_currentRow);
}

Error TADOQuery::remove()
{
    if (!Active() || isEmpty())
        return {};
    // A row not yet saved exists only in the store, so cancelling is all its deletion takes.
    if (m_state == DataSetState::Insert) {
        cancel();
        return {};
    }
    if (!canModify())
        return notModifiable();
    // The database comes first: if it refuses, the row stays in the store as well.
    if (Error error = deleteCurrentRow())
        return error;
    dropCurrentRow(m_currentRow);
    return {};
}

// Each write is one transaction of the engine's, which the user can stop
// when it runs long.
Error TADOQuery::writeCurrentRow()
{
    TADOConnection::Work work(m_connection);
    MemoryCeiling ceiling(m_memoryLimit);
    return m_writer->save(m_rows, m_currentRow, m_state == DataSetState::Insert, m_changes,
                          ceiling);
}

Error TADOQuery::deleteCurrentRow()
{
    TADOConnection::Work work(m_connection);
    return m_writer->remove(m_rows, m_currentRow);
}

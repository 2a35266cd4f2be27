#pragma once

// A statement, its parameters, its rows and the edit of one row at a time.

#include "engine.h"
#include "error.h"
#include "field.h"
#include "rowstore.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TADOConnection;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A statement and its result: every selected row is read into memory when the
// query opens (a result too large for the memory left is refused with a
// message, and the connection's watcher can stop a long one), and one row is
// current. When the statement selects the rows of one table, the result can
// be modified: one row at a time is edited or inserted and then saved
// (post) or dropped (cancel), and each save or deletion is written to the
// database at once, through the engine's row writer. A save never overwrites
// a change that another program made after the row was read: it is refused
// instead, and the row stays in edit mode with the user's values.
class TADOQuery : public QObject
{
    Q_OBJECT
public:
    explicit TADOQuery(QObject *parent = nullptr);
    ~TADOQuery() override;

    TADOConnection *connection() const { return m_connection; }
    void setConnection(TADOConnection *connection) { m_connection = connection; }

    QStringList SQL() const { return m_sql; }
    void setSQL(const QStringList &lines);
    void clearSQL() { setSQL({}); }
    void addSQL(const QString &line) { setSQL(m_sql + QStringList{line}); }
    // One entry for each named parameter (:name) of the statement, in order.
    QList<Parameter> &Parameters() { return m_parameters; }
    Parameter *parameterByName(const QString &name);

    Error Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }

    int fieldCount() const { return int(m_fields.size()); }
    const Field &field(int column) const { return m_fields[column]; }
    int fieldIndex(const QString &name) const;

    // Rows of the result, a new row not yet saved included.
    int recordCount() const { return m_rows.rowCount(); }
    bool isEmpty() const { return recordCount() == 0; }
    int currentRow() const { return m_currentRow; } // the current row, -1 when there is none
    bool canModify() const { return m_writer && readOnlyReason().isEmpty(); }
    // Why a result of one table's rows cannot be modified, when the cause is
    // not what the statement asks but the database or the table; empty
    // otherwise.
    QString readOnlyReason() const;
    bool isModified() const { return m_modified; }

    QVariant value(int row, int column) const;
    QString displayText(int row, int column) const;
    QString editText(int row, int column) const;

    // Makes another row current, finishing the current one first.
    Error moveTo(int row);
    // Saves the current row if it was changed, and leaves edit mode if not.
    Error finishRow();
    Error edit();
    Error insert(); // a new row before the current one
    Error append(); // a new row at the end
    Error setFieldText(int column, const QString &text);
    Error setFieldValue(int column, const QVariant &value);
    Error post();
    void cancel();
    Error remove();

    // The first required column of the current row that has no value, or -1.
    int firstMissingRequired() const;

    std::size_t bytesHeld() const { return m_rows.bytesHeld(); }
    // The most memory a result may hold; Open() refuses a larger one with a
    // message. 0, the default, means the part of the memory the process can
    // still get that MemoryLimit::forResult() allows.
    void setMemoryLimit(std::size_t bytes) { m_memoryLimit = bytes; }

signals:
    // Around every open and close: what the result holds is replaced.
    void aboutToReset();
    void reset();
    void stateChanged();
    void currentChanged(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);

private:
    Error addNewRow(bool atEnd);
    void insertNewRow(int row, int rowAfterCancel);
    void removeRow(int row);
    void clearChanges();
    void dropCurrentRow(int rowAfter);
    void setCurrent(int row);
    void setState(DataSetState state);
    Error notModifiable() const;
    Error writeCurrentRow();
    Error deleteCurrentRow();

    TADOConnection *m_connection = nullptr;
    QStringList m_sql;
    QList<Parameter> m_parameters;
    QString m_parsedText; // the statement whose parameters are these
    QStringList m_parameterNames;

    DataSetState m_state = DataSetState::Inactive;
    std::vector<Field> m_fields;
    RowStore m_rows;
    int m_currentRow = -1;

    std::shared_ptr<RowWriter> m_writer; // none when the result cannot be modified
    QString m_resultReadOnlyReason;
    std::size_t m_memoryLimit = 0;

    RowChanges m_changes; // of the current row, by column
    bool m_modified = false;
    int m_rowAfterCancel = -1; // where a cancelled new row leaves the cursor
    int m_droppedRow = -1;     // the new row that finishing the last one dropped, if any
};

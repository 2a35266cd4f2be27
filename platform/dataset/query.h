#pragma once

#include "error.h"
#include "field.h"
#include "rowstore.h"
#include "sqlite.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class TADOConnection;
struct sqlite3_stmt;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

struct TParameter
{
    QString Name; // without the leading colon
    QVariant Value;
};

// A statement and its result: every selected row is read into memory when the
// query opens, and one row is current. When the statement selects columns of
// one table (and can be given that table's row key), the result can be
// modified: one row at a time is edited or inserted and then saved (Post) or
// dropped (Cancel), and each save or deletion is written to the file at once,
// atomically. A save never overwrites a change that another connection made
// after the row was read: it is refused instead, and the row stays in edit
// mode with the user's values.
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
    QList<TParameter> &Parameters() { return m_parameters; }
    TParameter *ParamByName(const QString &name);

    TError Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    TDataSetState State() const { return m_state; }

    int FieldCount() const { return int(m_fields.size()); }
    const TField &Field(int column) const { return m_fields[column]; }
    int FieldIndex(const QString &name) const;

    // Rows of the result, a new row not yet saved included.
    int RecordCount() const { return m_rows.rowCount(); }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const { return m_recNo; } // the current row, -1 when there is none
    bool CanModify() const { return Active() && !m_baseTable.isEmpty(); }
    bool Modified() const { return m_modified; }
    bool IsNewRow(int row) const { return m_state == TDataSetState::dsInsert && row == m_recNo; }

    QVariant value(int row, int column) const;
    QString displayText(int row, int column) const;
    QString editText(int row, int column) const;

    // Makes another row current, finishing the current one first.
    TError MoveTo(int row);
    // Saves the current row if it was changed, and leaves edit mode if not.
    TError CheckBrowseMode();
    TError Edit();
    TError Insert(); // a new row before the current one
    TError Append(); // a new row at the end
    TError setFieldText(int column, const QString &text);
    TError setFieldValue(int column, const QVariant &value);
    TError Post();
    void Cancel();
    TError Delete();

    // The first required column of the current row that has no value, or -1.
    int firstMissingRequired() const;

    std::size_t bytesHeld() const { return m_rows.bytesHeld(); }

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
    struct Prepared;
    TError prepare(Prepared *prepared);
    TError bindParameters(sqlite3_stmt *statement);
    void describeFields(sqlite3_stmt *statement, int firstColumn,
                        const QList<Sqlite::TableColumn> &columns);
    TError addNewRow(bool atEnd);
    void insertNewRow(int row, int rowAfterCancel);
    void removeRow(int row);
    void clearChanges();
    void dropCurrentRow(int rowAfter);
    void setCurrent(int row);
    void setState(TDataSetState state);
    TError writeCurrentRow();
    TError deleteCurrentRow();
    TError readBackRow(std::int64_t key); // into the record being built
    TError staleRowError(std::int64_t key, bool deleting) const;
    QString rowCriteria() const;
    int bindRowCriteria(sqlite3_stmt *statement, int row, int firstIndex) const;

    TADOConnection *m_connection = nullptr;
    QStringList m_sql;
    QList<TParameter> m_parameters;

    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<TField> m_fields;
    TRowStore m_rows;
    int m_recNo = -1;

    QString m_baseTable;  // empty when the result cannot be modified
    QString m_keyColumn;  // the name under which the base table's row key is read

    std::vector<std::optional<QVariant>> m_changes; // of the current row, by column
    bool m_modified = false;
    int m_rowAfterCancel = -1; // where a cancelled new row leaves the cursor
    int m_droppedRow = -1;     // the new row that CheckBrowseMode dropped, if any
};

#pragma once

// What the dataset asks of a database engine, whichever kind it is, and what it gets back.

#include "error.h"
#include "field.h"
#include "rowstore.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MemoryCeiling;

struct Parameter
{
    QString name; // without the leading colon
    QVariant value;
};

// What a row's save changes: a value for each column the user changed.
using RowChanges = std::vector<std::optional<QVariant>>;

// Writes the rows of one result back to the table they were read from, one
// at a time, each in a transaction of its own. A write changes exactly the
// row as it was read, or is refused and changes nothing: another program
// changed or deleted the row meanwhile, the database's own rules refused it,
// the database is no longer the one the row was read from.
class RowWriter
{
public:
    virtual ~RowWriter() = default;

    // Saves the changes of the row (an existing row, or a new one when
    // `inserting`), then replaces it in the store with what the database now
    // holds, which the ceiling must have room for.
    virtual Error save(RowStore &rows, int row, bool inserting, const RowChanges &changes,
                       MemoryCeiling &ceiling)
        = 0;
    // Deletes the row; the store is left to the caller.
    virtual Error remove(const RowStore &rows, int row) = 0;
};

// A statement's result as an engine reads it: the fields, every row, and
// what writes the rows back, if they can be.
struct ReadResult
{
    std::vector<Field> fields;
    RowStore rows;
    std::shared_ptr<RowWriter> writer; // none when the rows are no table's rows
    // Why rows of one table cannot be written back, when it is not for what
    // the statement is but for what the table lacks.
    QString readOnlyReason;
};

// Hears about work that may run long, and can stop it (see TADOConnection).
class CancelCheck
{
public:
    virtual ~CancelCheck() = default;
    // Asked now and then while an engine works: false stops the work, which
    // then fails as cancelled.
    virtual bool keepGoing() = 0;
};

// One open database of one kind. The dataset talks to it through this
// interface only, so that it need not know which kind it has.
class Engine
{
public:
    virtual ~Engine() = default;

    // `source` names the database the way the engine understands it.
    virtual Error open(const QString &source, bool readOnly) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Why the open database may only be read; empty when it may be written.
    virtual QString readOnlyReason() const = 0;
    virtual void setBusyTimeoutMs(int ms) = 0;

    // Runs the statement with its parameters and reads every row it selects,
    // within the ceiling.
    virtual Error read(const QString &sql, const QList<Parameter> &parameters,
                       MemoryCeiling &ceiling, ReadResult *result)
        = 0;

    // Conditions, in the engine's statement language, that compare a column
    // of a table as the views show it with a named parameter's text: equal
    // once trailing blanks are left out of both, or matching it as a LIKE
    // pattern (% any run of characters, _ any one, ASCII letters in either
    // case). The engine may write them for the database open now.
    virtual QString shownEquals(const QString &table, const QString &column,
                                const QString &parameter)
        = 0;
    virtual QString shownLike(const QString &table, const QString &column, const QString &parameter)
        = 0;
};

#pragma once

// The engine for SQLite database files.

#include "engine.h"
#include "sqlitefile.h"
#include "statementcache.h"

#include <QHash>
#include <QString>

class SqliteRead;

// The engine for a SQLite database file (see SqliteFile for what it
// guarantees when the file is moved, replaced or rewritten while open).
// Statements are prepared once and kept while the file and its schema stay
// the same: the window's lookups differ only in their bound value.
class SqliteEngine : public Engine
{
public:
    explicit SqliteEngine(CancelCheck *cancel);
    ~SqliteEngine() override;

    Error open(const QString &source, bool readOnly) override;
    void close() override;
    bool isOpen() const override { return m_file.isOpen(); }
    QString readOnlyReason() const override { return m_file.readOnlyReason(); }
    void setBusyTimeoutMs(int ms) override { m_file.setBusyTimeoutMs(ms); }

    Error read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
               ReadResult *result) override;

    QString shownEquals(const QString &table, const QString &column,
                        const QString &parameter) override;
    QString shownLike(const QString &table, const QString &column,
                      const QString &parameter) override;

private:
    Error readOnce(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
                   ReadResult *result);
    void forgetStatements();
    bool holdsTextOnly(const QString &table, const QString &column) const;
    QString condition(const QString &table, const QString &column, const QString &parameter,
                      bool exact);

    SqliteFile m_file;
    // Statements prepared for reading, by their text.
    StatementCache<SqliteRead> m_statements;
    // Conditions written for the open file (see shownEquals()).
    QHash<QString, QString> m_conditions;
};

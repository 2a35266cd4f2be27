#pragma once

// The engine for a table on a PostgreSQL server.

#include "engine.h"
#include "pgconnection.h"
#include "statementcache.h"

#include <QString>

class PgRead;

// The engine for a table on a PostgreSQL server, which an office's desks
// share. A statement is prepared on the server once, with its fields and its
// row writer, and run again with other values; a connection lost is made
// again by the next lookup or save, and the server's own locks keep two
// desks from overwriting each other (see PgRowWriter).
class PgEngine : public Engine
{
public:
    explicit PgEngine(CancelCheck *cancel);
    ~PgEngine() override;

    Error open(const QString &source, bool readOnly) override;
    void close() override;
    bool isOpen() const override { return m_connection.isOpen(); }
    QString readOnlyReason() const override { return QString(); }
    void setBusyTimeoutMs(int ms) override { m_connection.setLockTimeoutMs(ms); }

    Error read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
               ReadResult *result) override;

    QString shownEquals(const QString &table, const QString &column,
                        const QString &parameter) override;
    QString shownLike(const QString &table, const QString &column,
                      const QString &parameter) override;

private:
    Error connected();
    void forgetEarlierSessions();

    PgConnection m_connection;
    // Statements prepared on the server, by their text; the server forgets
    // them when the connection goes.
    StatementCache<PgRead> m_statements;
    int m_statementsSession = 0;
    int m_prepared = 0;
};

#pragma once

#include "engine.h"
#include "pglink.h"

#include <QHash>
#include <QString>

#include <memory>

struct PgRead;

// The engine for a table on a PostgreSQL server, which an office's desks
// share. A statement is prepared on the server once, with its fields and its
// row writer, and run again with other values; a connection lost is made
// again by the next lookup or save, and the server's own locks keep two
// desks from overwriting each other (see PgRowWriter).
class PgEngine : public Engine
{
public:
    explicit PgEngine(WorkMonitor *monitor);
    ~PgEngine() override;

    Error open(const QString &source, bool readOnly) override;
    void close() override;
    bool isOpen() const override { return m_link.isConnected(); }
    int openSerial() const override { return m_openSerial; }
    QString readOnlyReason() const override { return QString(); }
    void setBusyTimeoutMs(int ms) override;

    Error read(const QString &sql, const QList<Parameter> &parameters, MemoryCeiling &ceiling,
               ReadResult *result) override;
    Error execute(const QString &sql) override;

    QString shownEquals(const QString &table, const QString &column,
                        const QString &parameter) override;
    QString shownLike(const QString &table, const QString &column,
                      const QString &parameter) override;

    // What the row writer needs: the connection, made again if it was lost.
    Error connected();
    Error reconnect();
    PgLink &link() { return m_link; }

private:
    Error start(bool readOnly);

    PgLink m_link;
    QString m_uri;
    bool m_readOnly = false;
    int m_openSerial = 0;
    int m_lockTimeoutMs = 1500;
    // Statements prepared on the server, by their text; the server forgets
    // them when the connection goes.
    QHash<QString, std::shared_ptr<PgRead>> m_statements;
    int m_prepared = 0;
};

#pragma once

// The engine's connection to a database on a PostgreSQL server.

#include "error.h"
#include "pglink.h"

#include <QString>

class CancelCheck;

// One database on a server, through a link that is made again when it was
// lost, with the settings every session of ours starts with: a row another
// desk holds is waited on for a while, as a locked file is, and a read-only
// connection stays so.
class PgConnection
{
public:
    explicit PgConnection(CancelCheck *cancel);

    // The same server again keeps the opening: rows read before a connection
    // was lost may still be saved, as the save checks them against the server
    // anyway.
    Error open(const QString &uri, bool readOnly);
    void close();
    bool isOpen() const { return m_link.isConnected(); }
    // Changes every time another database is opened: rows read under one
    // value are never written back under another.
    int openSerial() const { return m_openSerial; }
    void setLockTimeoutMs(int ms) { m_lockTimeoutMs = ms; }

    // The link, connected again if it was lost.
    Error connected();
    // Connects again at once: the link went while the desk was idle.
    Error reconnect();
    // Changes every time the link connects: what was prepared on the server
    // before is gone.
    int session() const { return m_session; }
    PgLink &link() { return m_link; }

private:
    Error start();

    PgLink m_link;
    QString m_uri;
    bool m_readOnly = false;
    int m_openSerial = 0;
    int m_session = 0;
    int m_lockTimeoutMs = 1500;
};

#pragma once

#include "error.h"

#include <QObject>
#include <QString>

struct sqlite3;

// One open database file. The connection string uses Key=Value pairs separated
// by semicolons; "Data Source" names the file (relative to the current
// directory) and "Mode" chooses shared read-write ("Share Deny None", the
// default) or read-only ("Read"). A missing file is never created.
class TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent = nullptr);
    ~TADOConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &connectionString);

    // How long a statement waits for another process's lock before it fails.
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    void setBusyTimeoutMs(int ms);

    Error Open();
    void Close();
    bool Connected() const { return m_db != nullptr; }

    // Runs statements without results (settings, maintenance).
    Error execute(const QString &sql);

    sqlite3 *handle() const { return m_db; }
    QString databasePath() const;

private:
    QString m_connectionString;
    int m_busyTimeoutMs = 1500;
    sqlite3 *m_db = nullptr;
};

#pragma once

// The lock file that gives desks on a network drive their turns to write.

#include <QDateTime>
#include <QString>
#include <QTimer>

// Which desk writes a database file that several machines share: a lock file
// beside it, made with exclusive creation, which every machine sees through
// the share, where the engine's own locks may not reach. It names the desk
// that holds it and is kept fresh while that desk runs; one left by a desk
// that crashed or lost the network is taken over once it has gone stale.
class DeskLock
{
public:
    // What a lock file says of the desk that holds it.
    struct Holder
    {
        QString host;
        QString user;
        qint64 pid = 0;
        QDateTime since;
        QDateTime heartbeat;

        static Holder thisDesk();
        static Holder parse(const QByteArray &text);
        QByteArray text() const;
        bool sameDesk(const Holder &other) const;
    };

    // A lock that has not been kept fresh for this long, and whose program is
    // gone when it ran on this machine, may be taken over.
    static constexpr int staleAfterSeconds = 120;
    static constexpr int heartbeatSeconds = 30;

    // The lock of the database file at the path (links resolved).
    explicit DeskLock(const QString &databasePath);
    static QString pathFor(const QString &databasePath);
    ~DeskLock();
    DeskLock(const DeskLock &) = delete;
    DeskLock &operator=(const DeskLock &) = delete;

    QString path() const { return m_path; }

    // Takes the lock, over a stale one too; or gives who holds it.
    bool acquire(Holder *holder);
    // Whether this desk holds the lock, as far as it knows.
    bool held() const { return m_held; }
    // Whether the lock file still names this desk: another desk may have
    // taken it over while this one was silent. Gives who holds it otherwise.
    bool stillHeld(Holder *holder = nullptr);
    // Keeps the lock fresh; every heartbeatSeconds while this desk holds it.
    void refresh();
    void release();

    static bool isStale(const Holder &holder, const QDateTime &now);

private:
    bool create();
    Holder read(const QString &path) const;

    QString m_path;
    Holder m_self;
    bool m_held = false;
    QTimer m_heartbeat;
};

#pragma once

// The lock file that gives the desks sharing a database file their turns to write.

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <functional>

// Which desk writes a database file that several machines share: a lock file
// beside it, made with exclusive creation, which every machine sees through
// the share, where the engine's own locks may not reach. Every copy of the
// program takes it, by whatever path it reaches the file: a copy on the
// machine that holds the folder opens it by a local path, and its engine's
// locks do not reach the desks on the share either.
//
// A desk on the share holds the lock alone. The copies on the folder's own
// machine share one lock among them, as their engines' locks keep them
// apart; the last one to leave removes it. The holder keeps the lock's
// content changing while it runs; a lock whose content stays the same for
// two minutes of this desk's own clock is stale and may be taken over (no
// time written by another machine's clock is ever compared with this one's).
// One left by a program of this machine that has ended is stale at once.
class DeskLock
{
public:
    // What a lock file says of the desk that holds it. A program is known by
    // its host, its process and a token of its own run.
    struct Holder
    {
        QString host;
        QString user;
        qint64 pid = 0;
        QByteArray token;
        QByteArray boot;
        bool folderMachine = false; // the copies on the machine that holds the folder
        QDateTime since;            // by the holder's own clock: only shown
        QDateTime heartbeat;
        qint64 beat = 0;

        static Holder thisDesk();
        static Holder parse(const QByteArray &text);
        QByteArray text() const;
        bool sameDesk(const Holder &other) const;
    };

    // What is at the lock's place, as this desk last read it.
    struct Seen
    {
        enum State {
            Nothing,
            Lock,       // a lock of ours, naming its holder
            Unknown,    // a file that names nobody: one being made, or not ours
            Folder,     // a folder in the lock's place
            Unreadable, // a file this desk cannot read, or a share it cannot reach
            NotMade,    // none, and this desk cannot make one
        };
        State state = Nothing;
        Holder holder;
        QString why;     // what the system said, when unreadable or not made
        QDateTime since; // the holder's time, or when this desk first saw it
        bool canBeTakenOver() const { return state == Lock || state == Unknown; }
    };

    // A lock whose content has not changed for this long may be taken over.
    static constexpr int staleAfterSeconds = 120;
    static constexpr int heartbeatSeconds = 30;

    // Milliseconds that only go forward: this desk's own clock.
    using Clock = std::function<qint64()>;
    static qint64 steadyClock();

    // The lock of the database file at the path (links resolved). A copy on
    // the folder's own machine (`folderMachine`) shares it with the other
    // copies there.
    DeskLock(const QString &databasePath, bool folderMachine, Clock clock = steadyClock);
    static QString pathFor(const QString &databasePath);
    // Whether anything is in the lock's place beside the database.
    static bool isThere(const QString &databasePath);
    ~DeskLock();
    DeskLock(const DeskLock &) = delete;
    DeskLock &operator=(const DeskLock &) = delete;

    QString path() const { return m_path; }
    bool folderMachine() const { return m_folderMachine; }

    // Takes the lock, over a stale one too, or goes on with one that names
    // this program already; or says what holds it.
    bool acquire(Seen *seen);
    // Whether this desk holds the lock, as far as it knows.
    bool held() const { return m_held; }
    // Whether the lock file, read now, still names this desk: another desk
    // may have taken it over while this one was silent. Says what is there
    // otherwise.
    bool stillHeld(Seen *seen = nullptr);
    // Keeps the lock's content changing; every heartbeatSeconds while held.
    void refresh();
    void release();

private:
    Seen look();
    bool isStale(const Seen &seen);
    bool create();
    bool adopt(const Holder &holder);
    bool takeOver(const Seen &seen);
    enum class Turn { Taken, Others, NotMade };
    QString turnPath() const;
    Turn takeTurn();
    void clearLeftTurn();
    void hold(const Holder &self, qintptr handle, qint64 lastBeat);
    qintptr stopHolding();
    void letGo();

    QString m_path;
    bool m_folderMachine;
    Clock m_clock;
    Holder m_self;
    bool m_held = false;
    qintptr m_handle = -1; // the lock file this desk made or joined
    QTimer m_heartbeat;
    qint64 m_lastBeat = 0;
    // The content last read, and since when (this desk's clock) it is so.
    QByteArray m_watched;
    Holder m_watchedHolder; // what m_watched names, when it is a lock
    qint64 m_watchedSince = 0;
    QByteArray m_turnWatched; // a takeover file left beside the lock
    qint64 m_turnSince = 0;
    QDateTime m_firstSeen;
};

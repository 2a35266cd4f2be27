#include "desklock.h"

#include "desklockos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSysInfo>

#include <utility>

namespace {

const QByteArray firstLine = "quorvale desk lock";

// This program's run: the same for every lock it takes.
const DeskLock::Holder &thisProgram()
{
    static const DeskLock::Holder program = [] {
        DeskLock::Holder holder;
        holder.host = QSysInfo::machineHostName();
        holder.user = DeskLockOs::userName();
        holder.pid = QCoreApplication::applicationPid();
        holder.token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        holder.boot = DeskLockOs::bootId();
        return holder;
    }();
    return program;
}

// The locks of this program by path, and how many of its files hold each:
// the last to let go removes it.
QMutex holdersMutex;
QHash<QString, int> holders;

void countHolder(const QString &path, int change)
{
    const QMutexLocker locker(&holdersMutex);
    holders[path] += change;
    if (holders[path] <= 0)
        holders.remove(path);
}

bool othersHold(const QString &path)
{
    const QMutexLocker locker(&holdersMutex);
    return holders.value(path) > 0;
}

} // namespace

bool DeskLock::isThere(const QString &databasePath)
{
    return DeskLockOs::read(pathFor(databasePath)).state != DeskLockOs::Contents::Absent;
}

DeskLock::Holder DeskLock::Holder::thisDesk()
{
    Holder desk = thisProgram();
    desk.since = QDateTime::currentDateTimeUtc();
    desk.heartbeat = desk.since;
    return desk;
}

DeskLock::Holder DeskLock::Holder::parse(const QByteArray &text)
{
    Holder holder;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != firstLine)
        return holder;
    for (const QByteArray &line : lines.mid(1)) {
        const QByteArray raw = line.mid(line.indexOf('=') + 1);
        const QString value = QString::fromUtf8(raw);
        if (line.startsWith("host="))
            holder.host = value;
        else if (line.startsWith("user="))
            holder.user = value;
        else if (line.startsWith("pid="))
            holder.pid = value.toLongLong();
        else if (line.startsWith("token="))
            holder.token = raw;
        else if (line.startsWith("boot="))
            holder.boot = raw;
        else if (line.startsWith("place="))
            holder.folderMachine = raw == "folder";
        else if (line.startsWith("since="))
            holder.since = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (line.startsWith("heartbeat="))
            holder.heartbeat = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (line.startsWith("beat="))
            holder.beat = value.toLongLong();
    }
    return holder;
}

// Of one length for one holder, so that a beat written in place leaves no
// tail of an older one.
QByteArray DeskLock::Holder::text() const
{
    return firstLine + "\nhost=" + host.toUtf8() + "\nuser=" + user.toUtf8()
        + "\npid=" + QByteArray::number(pid) + "\ntoken=" + token + "\nboot=" + boot
        + "\nplace=" + (folderMachine ? "folder" : "share")
        + "\nsince=" + since.toUTC().toString(Qt::ISODateWithMs).toUtf8()
        + "\nheartbeat=" + heartbeat.toUTC().toString(Qt::ISODateWithMs).toUtf8()
        + "\nbeat=" + QByteArray::number(beat).rightJustified(12, '0') + '\n';
}

bool DeskLock::Holder::sameDesk(const Holder &other) const
{
    return host == other.host && pid == other.pid && token == other.token;
}

qint64 DeskLock::steadyClock()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Never 0: that marks a content not yet watched.
    return started.elapsed() + 1;
}

QString DeskLock::pathFor(const QString &databasePath)
{
    return databasePath + QLatin1String(".lock");
}

DeskLock::DeskLock(const QString &databasePath, bool folderMachine, Clock clock)
    : m_path(pathFor(databasePath))
    , m_folderMachine(folderMachine)
    , m_clock(std::move(clock))
{
    m_heartbeat.setInterval(heartbeatSeconds * 1000);
    m_heartbeat.callOnTimeout([this] { refresh(); });
}

DeskLock::~DeskLock()
{
    release();
}

// Reads the lock's place afresh, and notes since when it has been as it is
// now on this desk's clock.
DeskLock::Seen DeskLock::look()
{
    const DeskLockOs::Contents contents = DeskLockOs::read(m_path);
    Seen seen;
    seen.why = contents.why;
    QByteArray watched;
    switch (contents.state) {
    case DeskLockOs::Contents::Absent:
        break;
    case DeskLockOs::Contents::Folder:
        seen.state = Seen::Folder;
        watched = "folder";
        break;
    case DeskLockOs::Contents::Unreadable:
        seen.state = Seen::Unreadable;
        watched = "unreadable " + contents.why.toUtf8();
        break;
    case DeskLockOs::Contents::File:
        // Read at every lookup, and mostly unchanged: parsed once.
        seen.holder = m_watchedSince != 0 && contents.bytes == m_watched
            ? m_watchedHolder
            : Holder::parse(contents.bytes);
        seen.state = seen.holder.host.isEmpty() ? Seen::Unknown : Seen::Lock;
        watched = contents.bytes;
        break;
    }
    if (m_watchedSince == 0 || watched != m_watched) {
        if (!(seen.state == Seen::Lock && m_watchedHolder.sameDesk(seen.holder)))
            m_firstSeen = QDateTime::currentDateTimeUtc();
        m_watched = watched;
        m_watchedHolder = seen.holder;
        m_watchedSince = m_clock();
    }
    seen.since
        = seen.state == Seen::Lock && seen.holder.since.isValid() ? seen.holder.since : m_firstSeen;
    return seen;
}

// A program of this machine that has gone is known to be gone; otherwise
// the lock's silence tells.
bool DeskLock::isStale(const Seen &seen)
{
    if (!seen.canBeTakenOver())
        return false;
    const Holder &holder = seen.holder;
    const Holder &here = thisProgram();
    if (seen.state == Seen::Lock && holder.host == here.host && !holder.boot.isEmpty()
        && holder.boot == here.boot) {
        // A process of its number may be another program that took the
        // number over: a lock whose program runs is stale once silent too.
        if (!holder.folderMachine && !DeskLockOs::programRuns(holder.pid))
            return true;
        if (holder.folderMachine && m_folderMachine)
            return !DeskLockOs::anyoneHolds(m_path);
    }
    return m_clock() - m_watchedSince >= qint64(staleAfterSeconds) * 1000;
}

bool DeskLock::acquire(Seen *seen)
{
    if (m_held && stillHeld(seen))
        return true;
    // A lock that a share's cache still shows after it has gone is looked
    // for again, by opening it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (create())
            return true;
        *seen = look();
        const bool exists = seen->state != Seen::Nothing;
        if (!exists && attempt == 2) {
            seen->state = Seen::NotMade;
            return false;
        }
        if (!exists)
            continue;
        const Holder &holder = seen->holder;
        if (seen->state == Seen::Lock && holder.sameDesk(thisProgram()))
            return adopt(holder);
        if (seen->state == Seen::Lock && m_folderMachine && holder.folderMachine
            && holder.host == thisProgram().host && holder.boot == thisProgram().boot
            && adopt(holder))
            return true;
        if (!isStale(*seen))
            return false;
        const Seen stale = *seen;
        if (takeOver(stale))
            return true;
        *seen = look();
        if (seen->state == Seen::Nothing)
            *seen = stale;
        return false;
    }
    return false;
}

bool DeskLock::create()
{
    Holder self = Holder::thisDesk();
    self.folderMachine = m_folderMachine;
    bool exists = false;
    const qintptr handle = DeskLockOs::create(m_path, self.text(), m_folderMachine, &exists);
    if (handle < 0)
        return false;
    hold(self, handle, m_clock());
    return true;
}

// A lock that names this program (its share came back after a while), or,
// on the folder's own machine, that the copies there share.
bool DeskLock::adopt(const Holder &holder)
{
    const qintptr handle = DeskLockOs::openExisting(m_path);
    if (handle < 0 || (m_folderMachine && !DeskLockOs::holdShared(handle))
        || !DeskLockOs::isAt(handle, m_path)) {
        DeskLockOs::close(handle);
        return false;
    }
    hold(holder, handle, 0);
    refresh();
    return m_held;
}

// Several desks may find the same stale lock at once. Only the one that makes
// the takeover file beside it may replace it, and only if the lock is still
// the stale one it watched: moving a lock aside and putting it back, as each
// desk once did, left a moment without a lock in which a third desk made its
// own, and two desks believed they wrote.
bool DeskLock::takeOver(const Seen &seen)
{
    if (seen.state == Seen::Folder)
        return false;
    const Turn turn = takeTurn();
    if (turn != Turn::Taken) {
        if (turn == Turn::Others)
            clearLeftTurn();
        return false;
    }
    bool taken = false;
    const DeskLockOs::Contents now = DeskLockOs::read(m_path);
    const QString aside
        = m_path + QLatin1String(".stale.") + QString::fromLatin1(thisProgram().token);
    if (now.state == DeskLockOs::Contents::File && now.bytes == m_watched
        && DeskLockOs::rename(m_path, aside)) {
        DeskLockOs::remove(aside);
        taken = create();
    }
    DeskLockOs::remove(turnPath());
    return taken;
}

QString DeskLock::turnPath() const
{
    return m_path + QLatin1String(".takeover");
}

// The turn to replace or remove the lock: the takeover file, made with
// exclusive creation, which one desk at a time has.
DeskLock::Turn DeskLock::takeTurn()
{
    bool exists = false;
    const qintptr handle = DeskLockOs::create(turnPath(), thisProgram().token, false, &exists);
    if (handle < 0)
        return exists ? Turn::Others : Turn::NotMade;
    DeskLockOs::close(handle);
    return Turn::Taken;
}

// A takeover file that stays as it is for as long as a lock goes stale was
// left by a desk that stopped in the middle of a takeover.
void DeskLock::clearLeftTurn()
{
    const QString turn = turnPath();
    const DeskLockOs::Contents contents = DeskLockOs::read(turn);
    if (contents.state != DeskLockOs::Contents::File)
        return;
    if (m_turnSince == 0 || contents.bytes != m_turnWatched) {
        m_turnWatched = contents.bytes;
        m_turnSince = m_clock();
        return;
    }
    if (m_clock() - m_turnSince >= qint64(staleAfterSeconds) * 1000) {
        DeskLockOs::remove(turn);
        m_turnSince = 0;
    }
}

bool DeskLock::stillHeld(Seen *seen)
{
    if (!m_held)
        return false;
    const Seen now = look();
    if (now.state == Seen::Lock && now.holder.sameDesk(m_self))
        return true;
    if (seen)
        *seen = now;
    letGo();
    return false;
}

void DeskLock::refresh()
{
    if (!m_held || (m_lastBeat != 0 && m_clock() - m_lastBeat < heartbeatSeconds * 1000 / 2))
        return;
    // Only another desk's lock ends this one's turn. A lock that cannot be
    // read for a moment (the share gone, a lock being made) is looked at again
    // at the next beat: a writer that stopped beating would soon look crashed.
    const Seen now = look();
    if (now.state != Seen::Lock || !now.holder.sameDesk(m_self)) {
        if (now.state == Seen::Lock)
            letGo();
        return;
    }
    Holder beat = m_self;
    beat.heartbeat = QDateTime::currentDateTimeUtc();
    ++beat.beat;
    // The handle of a share that was lost and came back may be dead.
    if (!DeskLockOs::overwrite(m_handle, beat.text())) {
        DeskLockOs::close(m_handle);
        m_handle = DeskLockOs::openExisting(m_path);
        if (!DeskLockOs::isAt(m_handle, m_path) || !DeskLockOs::overwrite(m_handle, beat.text()))
            return;
    }
    m_self = beat;
    m_lastBeat = m_clock();
}

// Holds the lock through the handle, in place of any held before.
void DeskLock::hold(const Holder &self, qintptr handle, qint64 lastBeat)
{
    letGo();
    m_self = self;
    m_handle = handle;
    m_held = true;
    countHolder(m_path, 1);
    m_lastBeat = lastBeat;
    m_heartbeat.start();
}

// This desk no longer holds the lock; the lock file's handle is the caller's.
qintptr DeskLock::stopHolding()
{
    if (m_held)
        countHolder(m_path, -1);
    m_held = false;
    m_heartbeat.stop();
    return std::exchange(m_handle, -1);
}

// This desk no longer holds the lock, without removing it.
void DeskLock::letGo()
{
    DeskLockOs::close(stopHolding());
}

// Removes the lock if it names this program, also after this desk lost
// sight of it for a while; on the folder's own machine only when no other
// copy there holds it. A lock of this program is read again and removed
// under the turn that a takeover needs too: a desk that took the lock over
// in between would have lost the lock it had just made, and a third desk
// could then have written beside it. A turn that another desk has is its
// takeover under way, and the lock is left to it. Where no turn can be made
// (a folder this desk may not write in), the lock is removed without one.
void DeskLock::release()
{
    const bool wasHeld = m_held;
    const Holder self = m_self;
    qintptr handle = stopHolding();
    if (othersHold(m_path)) {
        DeskLockOs::close(handle);
        return;
    }
    const auto ours = [&](const Seen &seen) {
        if (seen.state != Seen::Lock)
            return false;
        return m_folderMachine ? wasHeld && seen.holder.sameDesk(self)
                               : seen.holder.sameDesk(thisProgram());
    };
    const Turn turn = ours(look()) ? takeTurn() : Turn::Others;
    if (turn != Turn::Others && ours(look())) {
        if (!m_folderMachine) {
            // Closed first: a share may keep a file removed while open under a
            // hidden name until it is closed.
            DeskLockOs::close(std::exchange(handle, -1));
            DeskLockOs::remove(m_path);
        } else if (DeskLockOs::holdAlone(handle) && DeskLockOs::isAt(handle, m_path)) {
            DeskLockOs::remove(m_path);
        }
    }
    DeskLockOs::close(handle);
    if (turn == Turn::Taken)
        DeskLockOs::remove(turnPath());
}

#include "desklock.h"

#include "desksystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

const QByteArray firstLine = "quorvale desk lock";

} // namespace

DeskLock::Holder DeskLock::Holder::thisDesk()
{
    Holder desk;
    desk.host = QSysInfo::machineHostName();
    desk.user = DeskSystem::userName();
    desk.pid = DeskSystem::processId();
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
        const QString value = QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        if (line.startsWith("host="))
            holder.host = value;
        else if (line.startsWith("user="))
            holder.user = value;
        else if (line.startsWith("pid="))
            holder.pid = value.toLongLong();
        else if (line.startsWith("since="))
            holder.since = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (line.startsWith("heartbeat="))
            holder.heartbeat = QDateTime::fromString(value, Qt::ISODateWithMs);
    }
    return holder;
}

QByteArray DeskLock::Holder::text() const
{
    return firstLine + "\nhost=" + host.toUtf8() + "\nuser=" + user.toUtf8() + "\npid="
        + QByteArray::number(pid) + "\nsince=" + since.toString(Qt::ISODateWithMs).toUtf8()
        + "\nheartbeat=" + heartbeat.toString(Qt::ISODateWithMs).toUtf8() + '\n';
}

bool DeskLock::Holder::sameDesk(const Holder &other) const
{
    return host == other.host && pid == other.pid && since == other.since;
}

QString DeskLock::pathFor(const QString &databasePath)
{
    return databasePath + QLatin1String(".lock");
}

DeskLock::DeskLock(const QString &databasePath)
    : m_path(pathFor(databasePath))
{
    m_heartbeat.setInterval(heartbeatSeconds * 1000);
    m_heartbeat.callOnTimeout([this] { refresh(); });
}

DeskLock::~DeskLock()
{
    release();
}

bool DeskLock::isStale(const Holder &holder, const QDateTime &now)
{
    if (!holder.heartbeat.isValid() || holder.heartbeat.secsTo(now) < staleAfterSeconds)
        return false;
    return holder.host != QSysInfo::machineHostName() || !DeskSystem::programRuns(holder.pid);
}

// A file that is being made, or that no desk of ours wrote, counts as fresh
// for as long as its own time says so.
DeskLock::Holder DeskLock::read(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Holder holder = Holder::parse(file.read(4096));
    if (!holder.heartbeat.isValid())
        holder.heartbeat = QFileInfo(path).lastModified().toUTC();
    return holder;
}

bool DeskLock::create()
{
    m_self = Holder::thisDesk();
    m_held = DeskSystem::writeWhole(m_path, m_self.text(), true);
    if (m_held)
        m_heartbeat.start();
    return m_held;
}

bool DeskLock::acquire(Holder *holder)
{
    if (m_held || create())
        return true;
    const Holder current = read(m_path);
    *holder = current;
    if (!QFileInfo::exists(m_path) || !isStale(current, QDateTime::currentDateTimeUtc()))
        return false;
    // Set aside first, and only the stale lock that was read: another desk
    // may be taking it over at the same moment.
    const QString aside
        = m_path + QLatin1String(".stale.") + QString::number(DeskSystem::processId());
    if (!QFile::rename(m_path, aside))
        return false;
    if (!read(aside).sameDesk(current) || read(aside).heartbeat != current.heartbeat) {
        QFile::rename(aside, m_path);
        return false;
    }
    QFile::remove(aside);
    return create();
}

bool DeskLock::stillHeld(Holder *holder)
{
    if (!m_held)
        return false;
    const Holder current = read(m_path);
    if (current.sameDesk(m_self))
        return true;
    if (holder)
        *holder = current;
    m_held = false;
    m_heartbeat.stop();
    return false;
}

void DeskLock::refresh()
{
    if (!m_held || m_self.heartbeat.secsTo(QDateTime::currentDateTimeUtc()) < heartbeatSeconds / 2
        || !stillHeld())
        return;
    Holder fresh = m_self;
    fresh.heartbeat = QDateTime::currentDateTimeUtc();
    if (DeskSystem::writeWhole(m_path, fresh.text(), false))
        m_self = fresh;
}

void DeskLock::release()
{
    if (stillHeld())
        QFile::remove(m_path);
    m_held = false;
    m_heartbeat.stop();
}

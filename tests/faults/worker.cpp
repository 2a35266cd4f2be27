/*
 * Drives one faultworker process over its standard streams: a command goes out as one line of
 * tab-separated fields and a reply comes back in the same form.
 */
#include "worker.h"

Worker::Worker(const QString &path, int busyMs, const QStringList &runAs)
{
    QStringList arguments{QStringLiteral("serve"), path, QString::number(busyMs)};
    QString program = QStringLiteral(FAULTWORKER_PATH);
    // runAs is a command with its own arguments: {"a", "-b"} starts a with -b, the faultworker
    // path, serve, path and busyMs.
    if (!runAs.isEmpty()) {
        arguments.prepend(program);
        arguments = runAs.mid(1) + arguments;
        program = runAs.first();
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    m_process.waitForStarted();
}

Worker::~Worker()
{
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000))
        m_process.kill();
}

void Worker::send(const QStringList &command)
{
    m_process.write((command.join(QLatin1Char('\t')) + '\n').toUtf8());
}

void Worker::flush()
{
    while (m_process.bytesToWrite() > 0 && m_process.waitForBytesWritten(60000)) {}
}

QStringList Worker::receive()
{
    // A worker that stays silent for 60 seconds yields the same empty list as a dead one.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000))
            return {};
    }
    return QString::fromUtf8(m_process.readLine()).chopped(1).split(QLatin1Char('\t'));
}

Worker::Reply Worker::ask(const QStringList &command)
{
    send(command);
    return Reply(receive());
}

void Worker::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
}

#pragma once

#include <QProcess>
#include <QStringList>

// A user of the code table in a process of its own: faultworker's serve mode
// (see faultworker.cpp), driven one command and one reply at a time.
class Worker
{
public:
    // The program that runs faultworker: empty to run it directly, or a
    // command that runs it as another user.
    Worker(const QString &path, int busyMs, const QStringList &runAs = {});
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void send(const QStringList &command);
    // Without an event loop, QProcess writes only while it waits.
    void flush();
    // Empty when the worker has died.
    QStringList receive();

    // A reply of the edit, post, insert, delete and cancel commands.
    struct Reply
    {
        explicit Reply(const QStringList &fields = {})
            : all(fields)
        {
        }
        QStringList all;
        QString outcome() const { return all.value(0); }
        QString before() const { return all.value(1); }
        QString shown() const { return all.value(2); }
        QString state() const { return all.value(3); }
        QString message() const { return all.value(4); }
        int reason() const { return all.value(5).toInt(); }
        QString text() const { return all.join(QLatin1String(" / ")); }
    };
    Reply ask(const QStringList &command);
    // Ends the program at once, as a crash or a power cut would.
    void kill();

private:
    QProcess m_process;
};

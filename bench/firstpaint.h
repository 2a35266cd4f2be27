#pragma once

// What the start-up measurements share: the first paint of a window, the
// time since the parent's clock started the process, the peak memory.

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>

// Notices the first paint of the window or of anything in it.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *window, std::function<void()> painted)
        : m_window(window)
        , m_painted(std::move(painted))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_window || m_window->isAncestorOf(widget)) {
                m_seen = true;
                // Queued, so that the rest of this paint pass (the grid, the
                // tree) is drawn before the clock stops.
                QTimer::singleShot(0, this, m_painted);
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_painted;
    bool m_seen = false;
};

// Milliseconds since `startNs` on the steady clock, which the parent read
// just before it started this process.
inline double msSinceStart(long long startNs)
{
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    return double(now - startNs) / 1e6;
}

// The process's peak resident memory in kB, or -1.
inline long peakResidentKb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return std::atol(line.constData() + 6);
    }
    return -1;
}

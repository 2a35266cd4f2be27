#include "startup.h"

#include "measure.h"

#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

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

} // namespace

int measureStartup(int argc, char **argv, const char *folder, long long startNs)
{
    const auto sinceStart = [startNs] {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  BenchClock::now().time_since_epoch())
                                  .count();
        return double(now - startNs) / 1e6;
    };
    if (!QDir::setCurrent(QString::fromLocal8Bit(folder)))
        return 2;

    QApplication application(argc, argv);
    const double applicationMs = sinceStart();
    // A database that fails to open would leave a message box waiting for
    // someone to close it.
    QTimer::singleShot(120000, [] { std::_Exit(3); });

    auto form = new TForm1;
    auto about = new Tfrmkq;
    form->setAboutWindow(about);
    const double formMs = sinceStart();

    double paintedMs = 0;
    FirstPaint firstPaint(form, [&] {
        paintedMs = sinceStart();
        QApplication::quit();
    });
    application.installEventFilter(&firstPaint);
    form->show();
    const double shownMs = sinceStart();
    QApplication::exec();

    std::printf("%.3f %.3f %.3f %.3f %ld\n", applicationMs, formMs, shownMs, paintedMs,
                statusKb("VmHWM"));
    delete form;
    delete about;
    return 0;
}

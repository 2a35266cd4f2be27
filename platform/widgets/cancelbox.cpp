#include "cancelbox.h"

#include "errordisplay.h"

#include <QApplication>
#include <QProgressDialog>

namespace {

int &delayMs()
{
    static int delay = 2000;
    return delay;
}

} // namespace

CancelBox::CancelBox(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

CancelBox::~CancelBox() = default;

void CancelBox::setDelayMs(int ms)
{
    delayMs() = ms;
}

// Called from inside the engine while the statement runs: the events that
// reach the box (and repaint the windows) are handled here, between its steps.
bool CancelBox::stillWanted(qint64 elapsedMs)
{
    if (elapsedMs < delayMs())
        return true;
    if (!m_box) {
        m_box = std::make_unique<QProgressDialog>(QStringLiteral("正在读写数据库文件，请稍候……\n"
                                                                 "按“取消”或 Esc 可以停止。"),
                                                  QStringLiteral("取消"), 0, 0, m_window);
        m_box->setWindowTitle(ErrorDisplay::applicationTitle());
        m_box->setWindowModality(Qt::ApplicationModal);
        m_box->setAutoReset(false);
        m_box->setAutoClose(false);
        m_box->setMinimumDuration(0);
        // Esc reaches the dialog as a rejection when the box's own shortcut
        // does not take it (the box not yet the active window).
        connect(m_box.get(), &QDialog::rejected, m_box.get(), &QProgressDialog::cancel);
        m_box->show();
    }
    QCoreApplication::processEvents();
    return m_box && !m_box->wasCanceled();
}

void CancelBox::finished()
{
    if (!m_box)
        return;
    m_box.reset();
    // Without a window manager nothing is made active once the box has gone.
    if (m_window && m_window->isVisible() && !QApplication::activeWindow())
        m_window->activateWindow();
}

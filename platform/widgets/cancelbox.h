#pragma once

#include "connection.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QProgressDialog;
class QWidget;

// What a lookup or save that runs long puts up: after a moment, a box that
// says the work goes on, with a Cancel button that stops it (Esc does too).
// While the box shows, the program takes no other input; the work then ends
// as cancelled and the program goes on.
class CancelBox : public QObject, public SlowWorkWatcher
{
    Q_OBJECT
public:
    // The box is centred on the window and, while it shows, keeps it from input.
    explicit CancelBox(QWidget *window);
    ~CancelBox() override;

    // How long work runs before the box shows: two seconds, unless a test
    // wants it at once.
    static void setDelayMs(int ms);

    bool stillWanted(qint64 elapsedMs) override;
    void finished() override;

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<QProgressDialog> m_box;
};

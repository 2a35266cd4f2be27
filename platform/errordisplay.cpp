#include "errordisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace ErrorDisplay {

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

void show(const TError &error)
{
    if (!error || error.isAbort())
        return;
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, applicationTitle(), error.message(), QMessageBox::Ok, active);
    box.exec();
    // Without a window manager nothing is active once the box has gone.
    if (active && !QApplication::activeWindow())
        active->activateWindow();
}

} // namespace ErrorDisplay

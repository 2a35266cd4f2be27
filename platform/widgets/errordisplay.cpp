#include "errordisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace ErrorDisplay {

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

namespace {

BoxRunner &boxRunner()
{
    static BoxRunner runner;
    return runner;
}

int ask(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, QWidget *context)
{
    QPointer<QWidget> active = context ? context->window() : QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(icon, applicationTitle(), text, buttons, active);
    box.setDefaultButton(defaultButton);
    const int answer = boxRunner() ? boxRunner()(box) : box.exec();
    // Without a window manager nothing is made active once the box has gone.
    if (focus)
        focus->setFocus(Qt::ActiveWindowFocusReason);
    if (active && QApplication::activeWindow() != active)
        active->activateWindow();
    return answer;
}

} // namespace

void setBoxRunner(BoxRunner runner)
{
    boxRunner() = std::move(runner);
}

void show(const Error &error, QWidget *context)
{
    if (!error)
        return;
    ask(QMessageBox::Critical, error.message(), QMessageBox::Ok, QMessageBox::Ok, context);
}

// Cancel is the default button: Enter pressed without reading the question
// keeps what the user has.
bool confirm(const QString &question, QWidget *context)
{
    return ask(QMessageBox::Question, question, QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Cancel, context)
        == QMessageBox::Ok;
}

} // namespace ErrorDisplay

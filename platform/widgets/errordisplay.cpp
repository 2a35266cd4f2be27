/*
 * Puts up the modal boxes for errors and questions. All of them go through ask, which builds the
 * box, runs it and then gives the focus and the active window back to the widgets noted
 * beforehand. A runner set with setBoxRunner takes the place of exec for every later box, and
 * setting an empty one brings exec back.
 */
#include "errordisplay.h"

#include <QAbstractButton>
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
    // Built on first use, so a runner can be set at any time, even during static initialisation.
    static BoxRunner runner;
    return runner;
}

using Captions = QList<QPair<QMessageBox::StandardButton, QString>>;

int ask(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, QWidget *context, const Captions &captions = {})
{
    // The box runs an event loop in which either widget may be deleted; the QPointers then read
    // null and the restoring below is skipped.
    QPointer<QWidget> active = context ? context->window() : QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(icon, applicationTitle(), text, buttons, active);
    box.setDefaultButton(defaultButton);
    for (const auto &[button, caption] : captions)
        box.button(button)->setText(caption);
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
    // An Error that tests false shows no box, so a result can be passed in unchecked.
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

// The captions are the window's own words, whatever language Qt's own
// texts are in.
SaveAnswer askToSave(const QString &question, QWidget *context)
{
    const Captions captions = {{QMessageBox::Save, QStringLiteral("保存")},
                               {QMessageBox::Discard, QStringLiteral("不保存")},
                               {QMessageBox::Cancel, QStringLiteral("取消")}};
    switch (ask(QMessageBox::Question, question,
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
                context, captions)) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::DontSave;
    // Esc and closing the box also count as Cancel, so neither saves nor discards anything.
    default:
        return SaveAnswer::Cancel;
    }
}

} // namespace ErrorDisplay

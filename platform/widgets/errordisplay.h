#pragma once

#include "error.h"

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// Where every failure that leaves an event handler ends up: a modal box with
// a stop icon and one OK button, captioned with the application's title,
// whose text is the failure's message.
namespace ErrorDisplay {

QString applicationTitle();
// The window of the context widget, or else the active one, is active again
// once the box has gone.
void show(const Error &error, QWidget *context = nullptr);
// Asks an OK/Cancel question, Cancel the default; true for OK.
bool confirm(const QString &question, QWidget *context = nullptr);
// Asks whether to save changes that would otherwise be dropped, with the
// buttons 保存, 不保存 and 取消; 保存 is the default, Esc answers 取消.
enum class SaveAnswer { Save, DontSave, Cancel };
SaveAnswer askToSave(const QString &question, QWidget *context = nullptr);

// What shows a box and returns the standard button chosen: QMessageBox::exec
// unless one is given. Tests give their own, to answer the box as a user
// would without waiting for it.
using BoxRunner = std::function<int(QMessageBox &box)>;
void setBoxRunner(BoxRunner runner);

// Runs a handler and shows what it failed with; the program then goes on.
template<typename Handler>
void run(Handler handler)
{
    show(handler());
}

} // namespace ErrorDisplay

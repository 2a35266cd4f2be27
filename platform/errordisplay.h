#pragma once

#include "error.h"

#include <QString>

// Where every failure that leaves an event handler ends up: a modal box with
// a stop icon and one OK button, captioned with the application's title,
// whose text is the failure's message. An abort shows nothing.
namespace ErrorDisplay {

QString applicationTitle();
void show(const TError &error);

// Runs a handler and shows what it failed with; the program then goes on.
template<typename Handler>
void run(Handler handler)
{
    show(handler());
}

} // namespace ErrorDisplay

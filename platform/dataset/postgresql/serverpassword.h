#pragma once

// Where the password of a server's login goes, for every message that needs it.

#include "error.h"

#include <QString>

// A password written into the settings would stay in the settings file, the
// shell's history and the list of processes; libpq has better places for it.
// Without libpq itself, so that the connection string's check can say it too.
namespace ServerPassword {

// "密码请放在 …": the places libpq takes a password from.
QString place();
// The refusal of a password written into a connection's settings.
Error refused();

} // namespace ServerPassword

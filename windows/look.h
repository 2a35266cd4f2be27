#pragma once

#include <QFont>
#include <QIcon>

// The font every control uses unless it says otherwise, and the windows' icon.
QFont windowFont();
QIcon windowIcon();

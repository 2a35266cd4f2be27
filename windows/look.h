#pragma once

#include <QFont>
#include <QIcon>

class QSize;
class QString;
class TForm;

// The font every control uses unless it says otherwise, and the windows' icon.
QFont windowFont();
QIcon windowIcon();

// Caption, icon and font of one of our windows, and its size: the outer size
// less a 4-pixel frame and a 26-pixel title bar gives the client area.
void dressWindow(TForm *form, const QString &caption, const QSize &outerSize);

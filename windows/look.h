#pragma once

#include <QFont>
#include <QIcon>

class QLocale;
class QSize;
class QString;
class QTranslator;
class TForm;

// The font every control uses unless it says otherwise, and the windows' icon.
QFont windowFont();
QIcon windowIcon();

// Makes the window font the application's, so that every window the program
// shows uses it, message boxes too, and paints the windows' fills at once
// rather than across threads. Called once, before any window is made.
void setApplicationLook();

// Qt's own texts (the buttons of message boxes, the menus of edit boxes) in
// the language of the locale, from the translations the system installs for
// Qt (Debian: qt6-translations-l10n). Returns the translator installed in the
// application, or null where there is none: the texts then stay English.
QTranslator *installToolkitTranslation(const QLocale &locale);

// Caption, icon and font of one of our windows, and its size: the outer size
// less a 4-pixel frame and a 26-pixel title bar gives the client area.
void dressWindow(TForm *form, const QString &caption, const QSize &outerSize);

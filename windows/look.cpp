#include "look.h"

#include "appicon.h"
#include "form.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QThreadPool>
#include <QTranslator>

QFont windowFont()
{
    // Asked for by family, so the Simplified Chinese glyph forms are drawn
    // whatever the locale.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // A size in pixels, unlike one in points, does not vary with the screen's DPI.
    font.setPixelSize(11);
    return font;
}

QIcon windowIcon()
{
    return QIcon(QPixmap::fromImage(appIconImage(32)));
}

void setApplicationLook()
{
    QApplication::setFont(windowFont());
    // Qt splits a fill of more than about a hundred lines (a scroll bar's
    // gradient, a button's) across the global thread pool, a thread a core
    // up to the core count, and starting and waking them costs more than
    // such a small fill does: the first paint of the main window took 2 ms
    // longer. One thread costs least; nothing else of the program uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

QTranslator *installToolkitTranslation(const QLocale &locale)
{
    // The application owns the translator, so it must exist before this call; if loading or
    // installing fails, the translator is deleted here instead.
    auto translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

void dressWindow(TForm *form, const QString &caption, const QSize &outerSize)
{
    form->setWindowTitle(caption);
    form->setWindowIcon(windowIcon());
    form->setFont(windowFont());
    // An outer size of 400 by 300 gives a client area of 392 by 266.
    form->setClientSize(outerSize - QSize(2 * 4, 26 + 2 * 4));
}

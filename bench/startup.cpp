// The program's start, timed: with the code database in FOLDER, starts the
// way the program does (QApplication, its look, the main window and the About
// window, then show()) and stops once the main window's first paint is done.
// Prints the milliseconds from START_NS (the parent's steady clock just
// before it started this process) to QApplication made, the main window made,
// show() returned and the first paint done, then the peak resident kB.
// It links what the program links, and nothing more.
//
//   quorvale_startup FOLDER START_NS

#include "firstpaint.h"

#include "Unit1.h"
#include "Unit2.h"
#include "look.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const long long startNs = std::atoll(argv[2]);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;

    QApplication application(argc, argv);
    setApplicationLook();
    const double applicationMs = msSinceStart(startNs);
    // A database that fails to open would leave a message box waiting for
    // someone to close it.
    QTimer::singleShot(120000, [] { std::_Exit(3); });

    auto form = new TForm1;
    auto about = new Tfrmkq;
    form->setAboutWindow(about);
    const double formMs = msSinceStart(startNs);

    double paintedMs = 0;
    FirstPaint firstPaint(form, [&] {
        paintedMs = msSinceStart(startNs);
        QApplication::quit();
    });
    application.installEventFilter(&firstPaint);
    form->show();
    const double shownMs = msSinceStart(startNs);
    QApplication::exec();

    std::printf("%.3f %.3f %.3f %.3f %ld\n", applicationMs, formMs, shownMs, paintedMs,
                peakResidentKb());
    delete form;
    delete about;
    return 0;
}

// The program's start, timed: with the code database in FOLDER, starts the
// way the program does (QApplication, its look, the main window and the About
// window, then show()) and stops once the main window's first paint is done.
// Prints the milliseconds from START_NS (the parent's steady clock just
// before it started this process) to QApplication made, the main window made,
// show() returned and the first paint done, then the peak resident kB, then
// the steps inside the main window's construction as STEP:MS, each the time
// since START_NS when it ended. It links what the program links, and nothing
// more.
//
//   quorvale_startup FOLDER START_NS

#include "firstpaint.h"

#include "Unit1.h"
#include "Unit2.h"
#include "look.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long long startNs = 0;
std::string steps;

// The main window names each step of its construction as it ends.
void noteStep(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "quorvale.startup") != 0)
        return;
    char figure[32];
    std::snprintf(figure, sizeof figure, ":%.3f ", msSinceStart(startNs));
    steps += message.toStdString() + figure;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    startNs = std::atoll(argv[2]);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;

    QApplication application(argc, argv);
    setApplicationLook();
    const double applicationMs = msSinceStart(startNs);
    // A database that fails to open would leave a message box waiting for
    // someone to close it.
    QTimer::singleShot(120000, [] { std::_Exit(3); });

    QLoggingCategory::setFilterRules(QStringLiteral("quorvale.startup.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(noteStep);
    auto form = new TForm1;
    qInstallMessageHandler(previous);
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

    std::printf("%.3f %.3f %.3f %.3f %ld %s\n", applicationMs, formMs, shownMs, paintedMs,
                peakResidentKb(), steps.c_str());
    delete form;
    delete about;
    return 0;
}

// What any Qt program pays to show a window: QApplication, a window with a
// line of Chinese in the CJK font the program's windows use, shown and
// painted once; the floor that the program's own start is measured against.
// Prints the same figures as quorvale_startup, the window taking the place
// of the main window. It links Qt's widgets alone.
//
//   quorvale_barewindow START_NS

#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const long long startNs = std::atoll(argv[1]);

    QApplication application(argc, argv);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    const double applicationMs = msSinceStart(startNs);

    QWidget window;
    window.resize(560, 420);
    auto layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("邮政编码和电话区号查询")));
    const double formMs = msSinceStart(startNs);

    double paintedMs = 0;
    FirstPaint firstPaint(&window, [&] {
        paintedMs = msSinceStart(startNs);
        QApplication::quit();
    });
    application.installEventFilter(&firstPaint);
    window.show();
    const double shownMs = msSinceStart(startNs);
    QApplication::exec();

    std::printf("%.3f %.3f %.3f %.3f %ld\n", applicationMs, formMs, shownMs, paintedMs,
                peakResidentKb());
    return 0;
}

#include "Unit1.h"
#include "errordisplay.h"
#include "look.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

#include <exception>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Ties the window to its menu entry and icon where the desktop asks for that.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvale.quorvale"));
    // The windows' own words are Chinese; Qt's (OK, Cancel) follow the user's locale.
    installToolkitTranslation(QLocale());
    setApplicationLook();
    try {
        // The About window comes when Help first asks for it.
        auto Form1 = new TForm1;
        Form1->show();
        const int code = QApplication::exec();
        delete Form1;
        return code;
    } catch (const std::exception &error) {
        QMessageBox::critical(
            nullptr, ErrorDisplay::applicationTitle(),
            QStringLiteral("程序无法启动: %1").arg(QString::fromLocal8Bit(error.what())));
        return 1;
    }
}

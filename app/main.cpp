#include "Unit1.h"
#include "Unit2.h"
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
        auto Form1 = new TForm1;
        auto frmkq = new Tfrmkq;
        Form1->setAboutWindow(frmkq);
        Form1->show();
        const int code = QApplication::exec();
        delete Form1;
        delete frmkq;
        return code;
    } catch (const std::exception &error) {
        QMessageBox::critical(
            nullptr, ErrorDisplay::applicationTitle(),
            QStringLiteral("程序无法启动: %1").arg(QString::fromLocal8Bit(error.what())));
        return 1;
    }
}

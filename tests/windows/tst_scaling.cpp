#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "fixture.h"
#include "gui.h"
#include "look.h"

#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The windows at the scale factors of a screen set to 100 % .. 300 %, under a
// window manager (the one that cut them short, keeping to the size steps Qt
// asks for). Qt reads QT_SCALE_FACTOR once, when the application starts: each
// factor runs in a process of its own, this program started again with
// --one-scale.
class TestScaling : public QObject
{
    Q_OBJECT

private slots:
    void wholeClientAreaAtEveryScale_data();
    void wholeClientAreaAtEveryScale();
};

namespace {

const char oneScale[] = "--one-scale";

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// What is wrong with the window as shown, or nothing.
QStringList problems(TForm *form, const QString &when)
{
    QStringList found;
    const auto area = form->findChild<QScrollArea *>();
    QWidget *client = form->client();
    const QString name = form->windowTitle() + " " + when;
    if (area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible())
        found << name + ": scroll bars shown";
    if (!QRect(QPoint(0, 0), area->viewport()->size()).contains(client->geometry()))
        found << QStringLiteral("%1: client area %2 at %3,%4 in a view of %5, window %6")
                     .arg(name, sizeText(client->size()))
                     .arg(client->x())
                     .arg(client->y())
                     .arg(sizeText(area->viewport()->size()), sizeText(form->size()));
    return found;
}

// The window manager sizes the window after it is shown: what is wrong once
// it has had its say.
QStringList problemsOnceSettled(TForm *form, const QString &when)
{
    QTest::qWait(200);
    QStringList found = problems(form, when);
    for (int tries = 0; tries < 40 && !found.isEmpty(); ++tries) {
        QTest::qWait(50);
        found = problems(form, when);
    }
    return found;
}

// Shows each window as the program does, the About window twice, and prints
// what is wrong; the exit code is the number of problems.
int checkOneScale(int argc, char *argv[])
{
    QApplication application(argc, argv);
    setApplicationLook();
    Fixture::TemporaryCurrentDirectory dir;
    Fixture::makeCodeDatabase("winsys.dll", {{"北京市", "北京", "100000", "010"}});
    TForm1 form;
    Tfrmkq about;
    form.setAboutWindow(&about);
    QStringList found;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        found << "the main window never showed";
    found << problemsOnceSettled(&form, "opened");
    // A move made by the program sets the window's size again.
    form.move(form.pos() + QPoint(31, 17));
    found << problemsOnceSettled(&form, "moved");
    for (const char *showing : {"first shown", "shown again"}) {
        whenActive(&about, [&] {
            found << problemsOnceSettled(&about, showing);
            about.Close();
        });
        if (Error error = form.BitBtn3Click())
            found << error.message();
    }
    if (Error error = form.Action1Execute())
        found << error.message();
    else if (!QTest::qWaitForWindowExposed(form.recogniseWindow()))
        found << "the 识别 window never showed";
    else
        found << problemsOnceSettled(form.recogniseWindow(), "opened");
    for (const QString &problem : found)
        printf("%s\n", qPrintable(problem));
    return int(found.size());
}

} // namespace

void TestScaling::wholeClientAreaAtEveryScale_data()
{
    QTest::addColumn<QString>("factor");
    for (int quarters = 4; quarters <= 12; ++quarters)
        QTest::addRow("%d %%", quarters * 25) << QString::number(quarters / 4.0);
}

void TestScaling::wholeClientAreaAtEveryScale()
{
    QFETCH(QString, factor);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", factor);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {oneScale});
    QVERIFY(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                 && output.isEmpty(),
             qPrintable(output));
}

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], oneScale) == 0)
        return checkOneScale(argc, argv);
    QApplication application(argc, argv);
    TestScaling test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"

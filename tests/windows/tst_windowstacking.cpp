#include "Unit1.h"
#include "Unit3.h"
#include "answermodel.h"
#include "bitbtn.h"
#include "programwindows.h"
#include "query.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>

// Under a window manager, which keeps a window that belongs to another above
// it: the row chosen in the 识别 window is shown by the main window in front.
class TestWindowStacking : public QObject, private ProgramWindows
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chosenRowIsShownInFront();
};

void TestWindowStacking::init()
{
    makeFolder({
        {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
        {"西湖区", "浙江", "310012", "0571", "杭州市", "330106"},
        {"南昌市", "江西", "330000", "0791", "江西省", "360100"},
        {"西湖区", "江西", "330009", "0791", "南昌市", "360103"},
    });
    makeForm();
}

void TestWindowStacking::cleanup()
{
    removeAll();
}

// The windows as the window manager stacks them, bottom first.
static QList<WId> stacking()
{
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString said = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> windows;
    for (const QString &id : said.section('#', 1).split(',', Qt::SkipEmptyParts))
        windows << id.trimmed().toULongLong(nullptr, 16);
    return windows;
}

void TestWindowStacking::chosenRowIsShownInFront()
{
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form, Qt::Key_R, Qt::ControlModifier);
    TForm3 *window = m_form->recogniseWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->Memo1->setPlainText("西湖区");
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    QTRY_COMPARE(window->answers->rowCount(), 2);
    QTRY_VERIFY(stacking().indexOf(window->winId()) > stacking().indexOf(m_form->winId()));

    window->StringGrid1->setFocus();
    window->StringGrid1->setCurrentIndex(window->answers->index(1, 0));
    QTest::keyClick(window->StringGrid1, Qt::Key_Return);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 1);
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTRY_VERIFY2(stacking().indexOf(m_form->winId()) > stacking().indexOf(window->winId()),
                 "the main window stays behind the 识别 window");
    QVERIFY(window->isVisible()); // the list stays open for the next line
}

QTEST_MAIN(TestWindowStacking)
#include "tst_windowstacking.moc"

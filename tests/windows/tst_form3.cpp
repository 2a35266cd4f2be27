#include "Unit1.h"
#include "Unit3.h"
#include "answermodel.h"
#include "bitbtn.h"
#include "edit.h"
#include "processlibraries.h"
#include "programwindows.h"
#include "query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

// The 识别 window as a user drives it: opened from the main window with the
// search box's text, lines pasted and run, the answers copied and exported,
// a long run cancelled, a double-click that looks the place up.
class TestForm3 : public QObject, private ProgramWindows
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // First: it looks at what the process has loaded so far.
    void mobilePlacedWithoutThePhoneLibrary();
    void openedByKeyWithTheSearchBoxText();
    void openedFromTheSearchBoxMenu();
    void pasteRunCopyExport();
    void doubleClickLooksThePlaceUp();
    void longRunCanBeCancelled();
    void rowAddedMeanwhileIsFound();

private:
    TForm3 *openWindow();
    void run(TForm3 *window, const QString &lines);
};

static const QList<QVariantList> places = {
    {"浙江省", "浙江", "310000", "0571", QVariant(), "330000"},
    {"杭州市", "浙江", "310000", "0571", "浙江省", "330100"},
    {"西湖区", "浙江", "310012", "0571", "杭州市", "330106"},
    {"南昌市", "江西", "330000", "0791", "江西省", "360100"},
    {"西湖区", "江西", "330009", "0791", "南昌市", "360103"},
};

void TestForm3::init()
{
    makeFolder(places);
    makeForm();
}

void TestForm3::cleanup()
{
    removeAll();
}

// Ctrl+R in the main window, as the user presses it there.
TForm3 *TestForm3::openWindow()
{
    m_form->activateWindow();
    if (!QTest::qWaitForWindowActive(m_form))
        return nullptr;
    QTest::keyClick(m_form, Qt::Key_R, Qt::ControlModifier);
    TForm3 *window = m_form->recogniseWindow();
    if (!window || !QTest::qWaitForWindowActive(window))
        return nullptr;
    return window;
}

void TestForm3::run(TForm3 *window, const QString &lines)
{
    window->Memo1->setPlainText(lines);
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY(!window->running());
}

static bool phoneLibraryLoaded()
{
    return ProcessLibraries::files().isEmpty()
        || ProcessLibraries::loaded(QStringLiteral("libgeocoding"))
        || ProcessLibraries::loaded(QStringLiteral("libphonenumber"));
}

// A mobile number is placed from the program's own table of blocks: neither
// libphonenumber nor its geocoder is ever loaded, which also spares the start.
void TestForm3::mobilePlacedWithoutThePhoneLibrary()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "13805701234");
    QCOMPARE(window->Answers->index(0, 2).data().toString(), QStringLiteral("手机"));
    QCOMPARE(window->Answers->index(0, 5).data().toString(), QStringLiteral("杭州市"));
    QVERIFY(!phoneLibraryLoaded());
}

void TestForm3::openedByKeyWithTheSearchBoxText()
{
    QVERIFY(m_form->Edit1->toolTip().contains("Ctrl+R"));
    QVERIFY(!m_form->recogniseWindow()); // nothing made before it is asked for
    m_form->Edit1->setText("杭州西湖区");
    TForm3 *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("识别"));
    QCOMPARE(window->Memo1->toPlainText(), QStringLiteral("杭州西湖区"));

    // Opened again with another text: what was there stays.
    window->Memo1->appendPlainText("我自己输入的");
    m_form->Edit1->setText("0571-88886666");
    QCOMPARE(openWindow(), window);
    QCOMPARE(window->Memo1->toPlainText(),
             QStringLiteral("杭州西湖区\n我自己输入的\n0571-88886666"));
}

void TestForm3::openedFromTheSearchBoxMenu()
{
    m_form->Edit1->setText("南昌西湖区");
    bool offered = false;
    QTimer::singleShot(0, this, [&] {
        auto menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        offered = menu->actions().contains(m_form->Action1);
        // The edit box's own entries stay (undo, cut, copy, paste, ...).
        QVERIFY(menu->actions().size() > 5);
        menu->close();
        if (offered)
            m_form->Action1->trigger();
    });
    emit m_form->Edit1->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(offered);
    QVERIFY(m_form->recogniseWindow());
    QCOMPARE(m_form->recogniseWindow()->Memo1->toPlainText(), QStringLiteral("南昌西湖区"));
}

void TestForm3::pasteRunCopyExport()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "杭州西湖区\nhello\n西湖区\n");
    const QStringList expected = {
        "行号\t输入\t识别为\t省市名\t所属地区\t地区名称\t邮政编码\t电话区号",
        "1\t杭州西湖区\t地址\t浙江\t杭州市\t西湖区\t310012\t0571",
        "2\thello\t未识别\t\t\t\t\t",
        "3\t西湖区\t地址\t浙江\t杭州市\t西湖区\t310012\t0571",
        "3\t西湖区\t地址\t江西\t南昌市\t西湖区\t330009\t0791",
    };
    QCOMPARE(window->Answers->rowCount(), 4);
    QCOMPARE(window->Label2->text(), QStringLiteral("共 3 行，识别 2 行，未识别 1 行"));
    QVERIFY(window->Answers->data(window->Answers->index(1, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!window->Answers->data(window->Answers->index(0, 0), Qt::BackgroundRole).isValid());

    QApplication::clipboard()->clear();
    QTest::mouseClick(window->BitBtn3, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), expected.join('\n') + '\n');

    const QString path = m_dir->path() + "/识别结果.csv";
    QVERIFY(!window->exportTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QString csv = QString::fromUtf8(bytes.mid(3));
    QVERIFY(csv.endsWith("\r\n"));
    QCOMPARE(csv.split("\r\n", Qt::SkipEmptyParts),
             QString(expected.join('\n')).replace('\t', ',').split('\n'));
}

void TestForm3::doubleClickLooksThePlaceUp()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "南昌西湖区");
    QCOMPARE(window->Answers->rowCount(), 1);
    const QModelIndex cell = window->Answers->index(0, 1);
    const QPoint at = window->StringGrid1->visualRect(cell).center();
    QTest::mouseClick(window->StringGrid1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->StringGrid1->viewport(), Qt::LeftButton, {}, at);
    // The main window's exact lookup of 地区名称: both 西湖区 of the table.
    TADOQuery *query = m_form->ADOQuery1;
    QCOMPARE(query->recordCount(), 2);
    const int name = query->fieldIndex("地区名称");
    QCOMPARE(query->displayText(0, name), QStringLiteral("西湖区"));
    QCOMPARE(query->displayText(1, name), QStringLiteral("西湖区"));
    QCOMPARE(query->Parameters().first().value.toString(), QStringLiteral("西湖区"));
    // The search box keeps what the user typed.
    QVERIFY(m_form->Edit1->text().isEmpty());
}

// The run goes on in pieces between events, so a click on 取消 is taken while
// it runs; the lines done so far stay.
void TestForm3::longRunCanBeCancelled()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    QStringList lines;
    const int count = 200000;
    for (int i = 0; i < count; ++i)
        lines << (i % 2 ? QStringLiteral("杭州西湖区 %1 号").arg(i)
                        : QStringLiteral("0571-8888%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
    window->Memo1->setPlainText(lines.join('\n'));
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    QVERIFY(window->running());
    QVERIFY(window->ProgressBar1->isVisible());
    QVERIFY(window->BitBtn2->isEnabled());
    QTRY_VERIFY(window->ProgressBar1->value() > 0);
    QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
    QVERIFY(!window->running());
    QVERIFY(!window->ProgressBar1->isVisible());
    const int done = window->ProgressBar1->value();
    QVERIFY(done > 0 && done < count);
    QVERIFY2(window->Label2->text().startsWith("已取消"), qPrintable(window->Label2->text()));
    QVERIFY(window->Answers->rowCount() > 0);
    QTest::qWait(50);
    QCOMPARE(window->ProgressBar1->value(), done); // nothing runs on after 取消
}

// A row added by another program is found at the next run, without restarting.
void TestForm3::rowAddedMeanwhileIsFound()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "宁波市");
    QCOMPARE(window->Answers->line(0).cells.value(2), QStringLiteral("未识别"));
    Fixture::exec("winsys.dll",
                  "insert into abcd values ('宁波市', '浙江', '315000', '0574', "
                  "'浙江省', '330200')");
    run(window, "宁波市");
    QCOMPARE(window->Answers->line(0).cells.value(2), QStringLiteral("地址"));
    QCOMPARE(window->Answers->line(0).cells.value(7), QStringLiteral("0574"));
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"

#include "Unit1.h"
#include "Unit3.h"
#include "answermodel.h"
#include "bitbtn.h"
#include "edit.h"
#include "gui.h"
#include "processlibraries.h"
#include "programwindows.h"
#include "query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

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
    void exportsAWorkbook();
    void exportOntoAFullDisk_data();
    void exportOntoAFullDisk();
    void exportFailureIsAMessageBox();
    void exportOntoADevice_data();
    void exportTypeChosenIsWritten_data();
    void exportTypeChosenIsWritten();
    void exportOntoADevice();
    void doubleClickShowsThatRow();
    void keysShowTheRow_data();
    void keysShowTheRow();
    void windowGrows();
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
    // The tests drive Qt's own file dialog: the system's, on Windows, is no
    // QFileDialog to find.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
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
    QCOMPARE(window->answers->index(0, 2).data().toString(), QStringLiteral("手机"));
    QCOMPARE(window->answers->index(0, 5).data().toString(), QStringLiteral("杭州市"));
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
    // The same columns as quorvale-find's, 说明 the last.
    QStringList expected = {
        "行号\t输入\t识别为\t省市名\t所属地区\t地区名称\t邮政编码\t电话区号\t区划代码\t说明",
        "1\t杭州西湖区\t地址\t浙江\t杭州市\t西湖区\t310012\t0571\t330106\t",
        "2\thello\t未识别\t\t\t\t\t\t\t",
        "3\t西湖区\t地址\t浙江\t杭州市\t西湖区\t310012\t0571\t330106\t",
        "3\t西湖区\t地址\t江西\t南昌市\t西湖区\t330009\t0791\t360103\t",
    };
    QCOMPARE(window->answers->rowCount(), 4);
    QCOMPARE(window->answers->columnCount(), 10);
    // Why hello names nothing is a cell of its own, as a screen reader reads it.
    const QString why
        = window->answers->data(window->answers->index(1, 9), Qt::DisplayRole).toString();
    QVERIFY(!why.isEmpty());
    expected[2] += why;
    QCOMPARE(window->Label2->text(), QStringLiteral("共 3 行，识别 2 行，未识别 1 行"));
    QVERIFY(window->answers->data(window->answers->index(1, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!window->answers->data(window->answers->index(0, 0), Qt::BackgroundRole).isValid());

    QApplication::clipboard()->clear();
    QTest::mouseClick(window->BitBtn3, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), expected.join('\n') + '\n');
    // Beside the text, a table whose code cells are marked as text.
    const QMimeData *pasted = QApplication::clipboard()->mimeData();
    QVERIFY(pasted && pasted->hasHtml());
    QCOMPARE(pasted->html(), window->answers->html());
    QVERIFY(pasted->html().contains(
        "<td sdnum=\"2052;0;@\" style=\"mso-number-format:'\\@'\">0571</td>"));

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

void TestForm3::exportsAWorkbook()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "杭州西湖区");
    const QString path = m_dir->path() + "/识别结果.xlsx";
    QVERIFY(!window->exportTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("PK\x03\x04")); // a zip archive, as .xlsx files are
    QVERIFY(bytes.size() > 1000);
}

#ifndef Q_OS_WIN
// A file that cannot grow beyond 4 KB, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit limit = {bytes, m_before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_before;
    void (*m_signal)(int);
};
#endif

// Small files too: their bytes wait in a buffer until the file is closed.
void TestForm3::exportOntoAFullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("room"); // bytes
    QTest::newRow("csv") << "识别结果.csv" << 3000 << 4096;
    QTest::newRow("csv, 17 lines") << "识别结果.csv" << 17 << 512;
    QTest::newRow("xlsx") << "识别结果.xlsx" << 3000 << 4096;
    QTest::newRow("xlsx, 17 lines") << "识别结果.xlsx" << 17 << 512;
}

void TestForm3::exportOntoAFullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file size limit (RLIMIT_FSIZE) to stand for a full disk");
#else
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(int, room);
    TForm3 *window = openWindow();
    QVERIFY(window);
    QStringList texts;
    for (int i = 0; i < lines; ++i)
        texts << QStringLiteral("杭州西湖区 %1 号").arg(i);
    run(window, texts.join('\n'));
    const QString path = m_dir->path() + "/" + name;
    Error error;
    {
        FileSizeLimit limit(room);
        error = window->exportTo(path);
    }
    QVERIFY(error);
    QVERIFY2(error.message().contains(path) && error.message().contains("File too large"),
             qPrintable(error.message()));
    QVERIFY(!QFile::exists(path));
#endif
}

// 导出 through its dialog: the failure is a message box, and no word says it
// was exported.
void TestForm3::exportFailureIsAMessageBox()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file size limit (RLIMIT_FSIZE) to stand for a full disk");
#else
    TForm3 *window = openWindow();
    QVERIFY(window);
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << QStringLiteral("杭州西湖区 %1 号").arg(i);
    run(window, lines.join('\n'));
    const QString path = m_dir->path() + "/识别结果.xlsx";
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    poll.start(10);
    BoxAnswers answers;
    {
        FileSizeLimit limit(4096);
        QTest::mouseClick(window->BitBtn4, Qt::LeftButton);
    }
    QCOMPARE(answers.boxes.size(), 1);
    QVERIFY2(answers.boxes[0].text.contains(path), qPrintable(answers.boxes[0].text));
    QVERIFY(!window->status() || !window->status()->currentMessage().startsWith("已导出"));
    QVERIFY(!QFile::exists(path));
#endif
}

// A device the export names is written to, not replaced by a file: made here
// (char 1,3 is null, 1,7 is full), never the system's own.
void TestForm3::exportOntoADevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("full");
    QTest::newRow("null device, csv") << "识别结果.csv" << false;
    QTest::newRow("null device, xlsx") << "识别结果.xlsx" << false;
    QTest::newRow("full device, csv") << "识别结果.csv" << true;
    QTest::newRow("full device, xlsx") << "识别结果.xlsx" << true;
}

void TestForm3::exportOntoADevice()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no device nodes (mknod) to make in a folder");
#else
    QFETCH(QString, name);
    QFETCH(bool, full);
    if (::geteuid() != 0)
        QSKIP("device nodes are made by root");
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "杭州西湖区");
    const QString path = m_dir->path() + "/" + name;
    const QByteArray node = QFile::encodeName(path);
    QCOMPARE(::mknod(node.constData(), S_IFCHR | 0666, ::makedev(1, full ? 7 : 3)), 0);
    const Error error = window->exportTo(path);
    if (full) {
        QVERIFY(error);
        QVERIFY2(error.message().contains(path) && error.message().contains("No space left"),
                 qPrintable(error.message()));
    } else {
        QVERIFY2(!error, qPrintable(error.message()));
    }
    struct stat status = {};
    QCOMPARE(::lstat(node.constData(), &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
#endif
}

// The type chosen in 导出's dialog is the type written, and the name says so:
// a name that ends as the other type's is given the chosen type's ending.
void TestForm3::exportTypeChosenIsWritten_data()
{
    QTest::addColumn<QString>("type"); // the ending of the dialog's type chosen
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("csv, name as proposed") << "*.csv"
                                           << "识别结果.xlsx"
                                           << "识别结果.csv";
    QTest::newRow("xlsx, csv name") << "*.xlsx"
                                    << "名单.csv"
                                    << "名单.xlsx";
    QTest::newRow("csv, no ending") << "*.csv"
                                    << "名单"
                                    << "名单.csv";
    QTest::newRow("xlsx, no ending") << "*.xlsx"
                                     << "名单"
                                     << "名单.xlsx";
    QTest::newRow("csv, its own ending") << "*.csv"
                                         << "名单.CSV"
                                         << "名单.CSV";
}

void TestForm3::exportTypeChosenIsWritten()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, written);
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "杭州西湖区");
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (const QString &filter : dialog->nameFilters()) {
            if (filter.contains(type))
                dialog->selectNameFilter(filter);
        }
        // The dialog leaves the name box alone while the box has the focus.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        dialog->selectFile(m_dir->path() + "/" + name);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start(10);
    QTest::mouseClick(window->BitBtn4, Qt::LeftButton);
    poll.stop();
    QFile file(m_dir->path() + "/" + written);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const bool xlsx = written.endsWith(".xlsx");
    QVERIFY(file.readAll().startsWith(xlsx ? "PK\x03\x04" : "\xEF\xBB\xBF行号,"));
    QCOMPARE(QDir(m_dir->path()).entryList({"名单*", "识别结果*"}, QDir::Files),
             QStringList{written});
}

// The main window comes forward showing the row chosen: 南昌's 西湖区, not
// every 西湖区 of the table.
static void checkShowsNanchangsXihu(TForm1 *form)
{
    TADOQuery *query = form->ADOQuery1;
    QCOMPARE(query->recordCount(), 1);
    QCOMPARE(query->displayText(0, query->fieldIndex("地区名称")), QStringLiteral("西湖区"));
    QCOMPARE(query->displayText(0, query->fieldIndex("所属地区")), QStringLiteral("南昌市"));
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The search box keeps what the user typed.
    QVERIFY(form->Edit1->text().isEmpty());
}

void TestForm3::doubleClickShowsThatRow()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "西湖区");
    QCOMPARE(window->answers->rowCount(), 2);
    const QModelIndex cell = window->answers->index(1, 1);
    const QPoint at = window->StringGrid1->visualRect(cell).center();
    QTest::mouseClick(window->StringGrid1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->StringGrid1->viewport(), Qt::LeftButton, {}, at);
    checkShowsNanchangsXihu(m_form);
}

void TestForm3::keysShowTheRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10, menu") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
}

void TestForm3::keysShowTheRow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TForm3 *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->StringGrid1->accessibleDescription().contains("Enter"));
    run(window, "西湖区");
    window->StringGrid1->setFocus();
    window->StringGrid1->setCurrentIndex(window->answers->index(1, 0));
    // The menu's first entry, its default, shows the row.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QCOMPARE(menu->defaultAction(), menu->actions().value(0));
            if (menu->activeAction() != menu->actions().value(0))
                menu->setActiveAction(menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    poll.start(10);
    if (key == Qt::Key_Menu) {
        // Qt turns the key into a context menu request.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                window->StringGrid1->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window->StringGrid1, &event);
    } else {
        QTest::keyClick(window->StringGrid1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    checkShowsNanchangsXihu(m_form);
}

// Made larger, the window gives the room to the text box and the table;
// the columns are as wide as what they hold.
void TestForm3::windowGrows()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    const QString longest = QStringLiteral("浙江省杭州市西湖区文三路100号 收件人：王芳");
    run(window, longest);
    const QSize memo = window->Memo1->size();
    const QSize grid = window->StringGrid1->size();
    window->resize(window->width() + 380, window->height() + 200);
    QTRY_VERIFY(window->StringGrid1->width() >= grid.width() + 300);
    QVERIFY(window->StringGrid1->height() > grid.height() + 50);
    QVERIFY(window->Memo1->width() >= memo.width() + 300);
    QVERIFY(window->Memo1->height() > memo.height() + 20);
    const QFontMetrics metrics(window->StringGrid1->font());
    QVERIFY(window->StringGrid1->columnWidth(1) > metrics.horizontalAdvance(longest));
    for (int c = 0; c < window->answers->columnCount(); ++c) {
        const QString title
            = window->answers->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QVERIFY2(window->StringGrid1->columnWidth(c) > metrics.horizontalAdvance(title),
                 qPrintable(title));
    }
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
    QVERIFY(window->answers->rowCount() > 0);
    QTest::qWait(50);
    QCOMPARE(window->ProgressBar1->value(), done); // nothing runs on after 取消
}

// A row added by another program is found at the next run, without restarting.
void TestForm3::rowAddedMeanwhileIsFound()
{
    TForm3 *window = openWindow();
    QVERIFY(window);
    run(window, "宁波市");
    QCOMPARE(window->answers->line(0).cells.value(2), QStringLiteral("未识别"));
    Fixture::exec("winsys.dll",
                  "insert into abcd values ('宁波市', '浙江', '315000', '0574', "
                  "'浙江省', '330200')");
    run(window, "宁波市");
    QCOMPARE(window->answers->line(0).cells.value(2), QStringLiteral("地址"));
    QCOMPARE(window->answers->line(0).cells.value(7), QStringLiteral("0574"));
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"

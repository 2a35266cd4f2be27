/*
 * Sends real key, mouse and input method events to a TDBGrid and then compares three things: what
 * the grid shows, the state of the query behind it, and what the database file holds. Keys go to
 * whichever widget has the focus, so they reach the grid or its open cell editor just as a user's
 * would. Typed text passes from the editor into the query's current row and from there into the
 * file, and the tests pin down which event causes which step. Each test starts from a fresh
 * three-row file, form and connection made by init(), and cleanup() takes them down again.
 */
#include "bitbtn.h"
#include "connection.h"
#include "datasource.h"
#include "dbgrid.h"
#include "fixture.h"
#include "form.h"
#include "gui.h"
#include "query.h"
#include "verify.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <system_error>

using Row = QVariantList;

// The grid driven by keys and clicks over a small file, which a second
// connection reads after each step.
class TestDBGrid : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsTheResult();
    void typingOpensTheEditorAndTheMoveSaves();
    void enterStoresButDoesNotSave();
    void keysRightAfterAClickGoIntoTheClickedCell_data();
    void keysRightAfterAClickGoIntoTheClickedCell();
    void lookupDropsAnUnsavedRow();
    void emptyResultStartsANewRow_data();
    void emptyResultStartsANewRow();
    void downOnTheLastRowThenUpWritesNothing();
    void tabFromTheLastCellAppendsAndNeverLeaves();
    void ctrlTabLeavesStoringTheEditor_data();
    void ctrlTabLeavesStoringTheEditor();
    void insertAddsARowBeforeTheCurrentOne();
    void escapeTakesBackTypingThenTheRow();
    void escapeOnANewRowDropsIt();
    void escapeWhileBrowsingGoesToTheWindow();
    void deleteAsksFirst();
    void refusedSaves_data();
    void refusedSaves();
    void textThatDoesNotConvertKeepsTheEditor();
    void longValuesStayWhole_data();
    void longValuesStayWhole();
    void requiredFieldMovesToItsColumn();
    void resultThatCannotBeModified();
    void fileThatMayOnlyBeReadSaysWhy();
    void leavingTheGridDropsAnUntouchedNewRow();
    void chineseFromTheInputMethod();
    void columnsComeBackAfterALookup();

private:
    // Rows have to match the schema given with them. The tests that need other columns or longer
    // values call this first, before they touch the grid.
    void remake(const QList<Row> &rows, const QString &schema);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    void click(int row, int column);
    void type(const QString &text);
    QList<Row> table() const;
    QString cell(int row, int column) const;

    // Raw pointers, made anew by init() and valid until cleanup(). Qt Test runs that pair around
    // every test function and every data row, so no test sees the edits of another.
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    TForm *m_form = nullptr;
    TBitBtn *m_exit = nullptr;
    TDBGrid *m_grid = nullptr;
    Fixture::DataSet *m_dataSet = nullptr;
    // This and m_query point into m_dataSet and are not deleted on their own.
    TADOConnection *m_connection = nullptr;
    TADOQuery *m_query = nullptr;
    TDataSource *m_source = nullptr;
};

void TestDBGrid::init()
{
    m_dir = new QTemporaryDir;
    m_path = m_dir->filePath("codes.db");
    // The tests count on these rows and their order: grid row 0 is 北京市, and 杭州市 in grid row 1 has
    // rowid 2.
    Fixture::makeCodeDatabase(m_path,
                              {
                                  {"北京市", "北京", "100000", "010"},
                                  {"杭州市", "浙江", "310000", "0571"},
                                  {"西湖区", "浙江", "310013", "0571"},
                              });
    m_form = new TForm;
    m_form->setClientSize(QSize(600, 400));
    m_grid = new TDBGrid(m_form->client());
    m_grid->setGeometry(0, 0, 500, 300);
    m_exit = new TBitBtn(bkCancel, "Exit", m_form->client());
    m_exit->setGeometry(510, 10, 75, 25);
    m_dataSet = new Fixture::DataSet(m_path);
    m_connection = &m_dataSet->connection;
    m_query = &m_dataSet->query;
    m_source = new TDataSource(m_form);
    m_source->setDataSet(m_query);
    m_grid->setDataSource(m_source);
    QVERIFY_OK(m_dataSet->open());
    m_form->show();
    m_form->activateWindow();
    // There is no focus widget until the window is active, and key() and type() send their events
    // to the focus widget.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    m_grid->setFocus();
}

void TestDBGrid::cleanup()
{
    // The form goes first because its grid and data source refer to the query. The folder goes
    // last, since the connection has the file in it open until the data set is gone.
    delete m_form;
    delete m_dataSet;
    delete m_dir;
}

void TestDBGrid::remake(const QList<Row> &rows, const QString &schema)
{
    // Query and connection are closed before the file is made again, so that neither keeps reading
    // the old one. Opening the data set afterwards gives the grid the new columns and rows.
    m_query->Close();
    m_connection->Close();
    Fixture::makeCodeDatabase(m_path, rows, schema);
    QVERIFY_OK(m_dataSet->open());
}

void TestDBGrid::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTRY_VERIFY(QApplication::focusWidget()); // back after a message box
    // The target is looked up for each key, because a key can move the focus: one that opens the
    // cell editor goes to the grid, and the next has to go to the editor.
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Mouse events of an item view belong to its viewport, whose coordinates visualRect() uses. The
// cell has to be scrolled into view, or the point falls outside.
void TestDBGrid::click(int row, int column)
{
    const QModelIndex index = m_grid->model()->index(row, column);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, m_grid->visualRect(index).center());
}

// Only Latin-1 characters can be typed this way, as toLatin1() gives 0 for others. Chinese text
// has to come as an input method event. The focus is asked for inside the loop, since the first
// character may open the editor that takes the rest.
void TestDBGrid::type(const QString &text)
{
    QTRY_VERIFY(QApplication::focusWidget());
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Reads the file and not the grid, so edits that are not saved yet do not appear. Columns are
// numbered as selected here, with 2 the postal code. Order by rowid puts newly added rows last,
// wherever the grid shows them.
QList<Row> TestDBGrid::table() const
{
    return Fixture::select(m_path,
                           "select 地区名称, 省市名, 邮政编码, 电话区号 from abcd order by rowid");
}

// Returns the text as displayed, which for a very long value can be less than the stored one, so
// longValuesStayWhole() asks the editor and the file instead.
QString TestDBGrid::cell(int row, int column) const
{
    return m_grid->model()->index(row, column).data().toString();
}

void TestDBGrid::followsTheResult()
{
    QCOMPARE(m_grid->model()->columnCount(), 6);
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("地区名称"));
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 0));
    // The row header shows the state of the current row: a triangle while browsing, "I" while
    // editing and "*" on a new row, as the later tests check.
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    for (int c = 0; c < 6; ++c) {
        const QString title = m_grid->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY(m_grid->columnWidth(c)
                >= m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(title));
    }
    // A closed query leaves one blank cell and not an empty grid. An open result without records
    // also shows one blank row, but keeps its own columns.
    m_query->Close();
    QCOMPARE(m_grid->model()->rowCount(), 1);
    QCOMPARE(m_grid->model()->columnCount(), 1);
    QCOMPARE(cell(0, 0), QString());
}

void TestDBGrid::typingOpensTheEditorAndTheMoveSaves()
{
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    type("123456");
    QVERIFY(m_grid->cellEditor());
    QCOMPARE(m_grid->cellEditor()->text(),
             QStringLiteral("123456")); // the first key replaced the value
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("I"));
    // The edit is still only in the query here, and the file keeps the old postal code until Down
    // leaves the row.
    QCOMPARE(table()[0][2].toString(), QStringLiteral("100000"));
    key(Qt::Key_Down);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table()[0][2].toString(), QStringLiteral("123456"));
    QCOMPARE(table()[1][2].toString(), QStringLiteral("310000"));
}

void TestDBGrid::enterStoresButDoesNotSave()
{
    // Enter has two meanings: on a cell it opens the editor, and in the editor it stores the text
    // into the row and closes it. Text typed after opening replaces the old value, so the cell
    // ends up as exactly "Peking".
    key(Qt::Key_Return);
    QVERIFY(m_grid->cellEditor());
    type("Peking");
    key(Qt::Key_Return);
    QVERIFY(!m_grid->cellEditor());
    QCOMPARE(cell(0, 0), QStringLiteral("Peking"));
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(table()[0][0].toString(), QStringLiteral("北京市"));
    // A click on another row saves as the arrow keys do: the old name is in the file just before
    // it and the new one just after.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      m_grid->visualRect(m_grid->model()->index(2, 1)).center());
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(2, 1));
    QCOMPARE(table()[0][0].toString(), QStringLiteral("Peking"));
}

// Each key follows the click at once, well inside the double-click interval:
// "3" would start another row's postal code, so a key sent anywhere but into
// the clicked cell shows in the file.
void TestDBGrid::keysRightAfterAClickGoIntoTheClickedCell_data()
{
    QTest::addColumn<int>("before"); // the column made current before the click
    QTest::addColumn<int>("clicks"); // on the postal code of the first row
    QTest::newRow("click on the current cell") << 2 << 1;
    QTest::newRow("click on another cell") << 0 << 1;
    QTest::newRow("double click on another cell") << 0 << 2;
    QTest::newRow("double click on the current cell") << 2 << 2;
}

void TestDBGrid::keysRightAfterAClickGoIntoTheClickedCell()
{
    QFETCH(int, before);
    QFETCH(int, clicks);
    const QList<Row> start = table();
    m_grid->setCurrentIndex(m_grid->model()->index(0, before));
    const QPoint point = m_grid->visualRect(m_grid->model()->index(0, 2)).center();
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, point);
    if (clicks == 2)
        QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, point);
    type("35");
    key(Qt::Key_Down);

    // The whole table is compared with its start, one cell changed. Had the "3" gone to the grid
    // as a search or into another row, a second difference would show or the "35" would be
    // incomplete.
    QList<Row> expected = start;
    expected[0][2] = "35";
    QCOMPARE(table(), expected);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(1, 2));
}

void TestDBGrid::lookupDropsAnUnsavedRow()
{
    type("x");
    key(Qt::Key_Return);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    // Opening the data set again does not post the pending edit. The row comes back as the file
    // has it, and the query is browsing again.
    QVERIFY_OK(m_dataSet->open());
    QCOMPARE(table()[0][0].toString(), QStringLiteral("北京市"));
    QCOMPARE(cell(0, 0), QStringLiteral("北京市"));
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QVERIFY(!m_grid->cellEditor());
}

void TestDBGrid::emptyResultStartsANewRow_data()
{
    QTest::addColumn<bool>("byTyping");
    QTest::newRow("typing") << true;
    QTest::newRow("Down") << false;
}

void TestDBGrid::emptyResultStartsANewRow()
{
    QFETCH(bool, byTyping);
    // No row has this province, so the result is empty but keeps its six columns.
    QVERIFY_OK(m_dataSet->open("select * from abcd where 省市名 = '无'"));
    QCOMPARE(m_grid->model()->rowCount(), 1);
    QCOMPARE(m_grid->model()->columnCount(), 6);
    if (byTyping) {
        type("abc");
    } else {
        key(Qt::Key_Down);
        QCOMPARE(m_query->state(), DataSetState::Insert);
        type("abc");
    }
    QCOMPARE(m_query->state(), DataSetState::Insert);
    // The new record takes the place of the blank row shown for an empty result, so the count
    // stays at 1 while the state has changed to Insert.
    QCOMPARE(m_grid->model()->rowCount(), 1);
    QCOMPARE(table().size(), 3);
    key(Qt::Key_Down); // a move off the changed new row writes it, and appends another
    QCOMPARE(table().size(), 4);
    QCOMPARE(table().last()[0].toString(), QStringLiteral("abc"));
    // The two records are the saved "abc" and the new blank one. The saved row has no province and
    // so does not match the query's condition, yet it stays in the result. Up then drops the
    // untouched blank row, which leaves 1.
    QCOMPARE(m_query->recordCount(), 2);
    key(Qt::Key_Up);
    QCOMPARE(m_query->recordCount(), 1);
    QCOMPARE(table().size(), 4);
}

void TestDBGrid::downOnTheLastRowThenUpWritesNothing()
{
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // The first two moves reach row 2, the last one, and the third appends a blank row. As nothing
    // is typed into it, a further Down adds no other and Up removes it without a write.
    key(Qt::Key_Down);
    QCOMPARE(m_grid->model()->rowCount(), 4);
    QCOMPARE(m_grid->currentIndex().row(), 3);
    QCOMPARE(m_grid->model()->headerData(3, Qt::Vertical).toString(), QStringLiteral("*"));
    key(Qt::Key_Down); // still the one blank row
    QCOMPARE(m_grid->model()->rowCount(), 4);
    key(Qt::Key_Up);
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_grid->currentIndex().row(), 2);
    QCOMPARE(table().size(), 3);
}

void TestDBGrid::tabFromTheLastCellAppendsAndNeverLeaves()
{
    // Row 2, column 5 is the last cell of the result. Tab goes on to the first cell of an appended
    // row instead of handing the focus to the next widget.
    m_grid->setCurrentIndex(m_grid->model()->index(2, 5));
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_grid);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(3, 0));
    QCOMPARE(m_query->state(), DataSetState::Insert);
    key(Qt::Key_Backtab, Qt::ShiftModifier); // leaving the untouched row drops it
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(2, 5));
    QCOMPARE(m_grid->model()->rowCount(), 3);

    m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
    // At the very first cell Shift+Tab has nowhere to go: both the current cell and the focus
    // stay. Elsewhere Tab runs on at the end of a row, from (0, 5) to (1, 0).
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), m_grid);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 0));
    m_grid->setCurrentIndex(m_grid->model()->index(0, 5));
    key(Qt::Key_Tab);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(1, 0));
    QCOMPARE(table().size(), 3);
}

void TestDBGrid::ctrlTabLeavesStoringTheEditor_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("typed"); // into the second column first, or nothing
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The two texts and three key forms give six rows. Ctrl+Shift+Tab comes in two forms because
    // the key can arrive as Backtab or as Tab with Shift held, and both have to go backwards.
    for (const char *typed : {"", "ab"}) {
        const char *editor = *typed ? "editor open" : "browsing";
        QTest::addRow("%s, Ctrl+Tab", editor) << int(Qt::Key_Tab) << ctrl << true << typed;
        QTest::addRow("%s, Ctrl+Shift+Tab", editor)
            << int(Qt::Key_Backtab) << ctrlShift << false << typed;
        QTest::addRow("%s, Ctrl+Shift+Tab as Tab", editor)
            << int(Qt::Key_Tab) << ctrlShift << false << typed;
    }
}

// The one way out of the grid by keys. Whatever was typed is stored into the
// row, as a click elsewhere stores it, and saved only by a move to another row.
void TestDBGrid::ctrlTabLeavesStoringTheEditor()
{
    QFETCH(int, pressed);
    QFETCH(int, modifiers);
    QFETCH(bool, forward);
    QFETCH(QString, typed);
    // The added line edit comes before the grid in the tab order and the Exit button after it, so
    // the widget that ends up with the focus tells which way the key went.
    auto before = new QLineEdit(m_form->client());
    before->setGeometry(510, 50, 75, 21);
    before->show();
    QWidget::setTabOrder(before, m_grid);
    QWidget::setTabOrder(m_grid, m_exit);
    key(Qt::Key_Right);
    if (!typed.isEmpty()) {
        type(typed);
        QVERIFY(m_grid->cellEditor());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(pressed),
                    Qt::KeyboardModifiers(modifiers));

    // Both branches of the conditional need one common type. The cast makes it QWidget *, as a
    // button pointer and a line edit pointer do not convert to each other.
    QCOMPARE(QApplication::focusWidget(), forward ? static_cast<QWidget *>(m_exit) : before);
    QVERIFY(!m_grid->cellEditor());
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 1));
    QCOMPARE(cell(0, 1), typed.isEmpty() ? QStringLiteral("北京") : typed);
    QCOMPARE(m_query->state(), typed.isEmpty() ? DataSetState::Browse : DataSetState::Edit);
    QCOMPARE(table()[0][1].toString(), QStringLiteral("北京"));

    // Coming back and moving down completes the round: the text stored on leaving was only
    // pending, and this move writes it to the file.
    m_grid->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    QCOMPARE(table()[0][1].toString(), typed.isEmpty() ? QStringLiteral("北京") : typed);
}

void TestDBGrid::insertAddsARowBeforeTheCurrentOne()
{
    key(Qt::Key_Down);
    // The blank row takes index 1 and pushes 杭州市 to index 2. Once saved, the row keeps its place
    // in the grid, while in the file it comes last because its rowid is the newest.
    key(Qt::Key_Insert);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(m_grid->model()->rowCount(), 4);
    QCOMPARE(cell(2, 0), QStringLiteral("杭州市"));
    type("new");
    key(Qt::Key_Up);
    QCOMPARE(table().size(), 4);
    QCOMPARE(table().last()[0].toString(), QStringLiteral("new"));
    QCOMPARE(cell(1, 0), QStringLiteral("new"));
}

void TestDBGrid::escapeTakesBackTypingThenTheRow()
{
    type("ab");
    // "ab" is stored into the row here, and typing "cd" opens a second editor over it. The first
    // Esc therefore goes back to "ab", and the second closes the editor and drops all edits of the
    // row, "ab" included, which brings back 北京市.
    key(Qt::Key_Return);
    type("cd");
    QCOMPARE(m_grid->cellEditor()->text(), QStringLiteral("cd"));
    key(Qt::Key_Escape);
    QVERIFY(m_grid->cellEditor());
    QCOMPARE(m_grid->cellEditor()->text(),
             QStringLiteral("ab")); // the text since the editor opened
    QCOMPARE(m_query->state(), DataSetState::Edit);
    key(Qt::Key_Escape);
    QVERIFY(!m_grid->cellEditor());
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(cell(0, 0), QStringLiteral("北京市"));
    // Leaving the row would save anything still pending, so the unchanged file afterwards shows
    // that nothing was.
    key(Qt::Key_Down);
    QCOMPARE(table()[0][0].toString(), QStringLiteral("北京市"));
}

void TestDBGrid::escapeOnANewRowDropsIt()
{
    key(Qt::Key_Insert);
    type("x");
    // The first Esc takes back the "x" and leaves the editor open, and the second drops the
    // inserted row.
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_query->state(), DataSetState::Browse);
    QCOMPARE(table().size(), 3);
}

void TestDBGrid::escapeWhileBrowsingGoesToTheWindow()
{
    QSignalSpy exit(m_exit, &QPushButton::clicked);
    // The "x" is stored in the row and not saved when Esc comes. Only an open editor makes Esc act
    // on the row; with it closed, the key reaches the window and presses Exit, and the file still
    // has the old name.
    type("x");
    key(Qt::Key_Return);
    QCOMPARE(exit.count(), 0);
    key(Qt::Key_Escape); // the editor is closed: the window's cancel button
    QCOMPARE(exit.count(), 1);
    QCOMPARE(table()[0][0].toString(), QStringLiteral("北京市"));
}

void TestDBGrid::deleteAsksFirst()
{
    // Has to exist before the key that brings up the message box, since it answers the box and
    // records it. The first answer refuses, so neither the file nor the grid may lose a row.
    BoxAnswers answers(QMessageBox::Cancel);
    key(Qt::Key_Down);
    key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(table().size(), 3);
    QCOMPARE(m_grid->model()->rowCount(), 3);

    answers.setAnswer(QMessageBox::Ok);
    // The current row is still 1 after the refusal, so the same keys now delete 杭州市, and 西湖区 moves
    // up into row 1.
    key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers.boxes.size(), 2);
    QCOMPARE(
        table(),
        (QList<Row>{{"北京市", "北京", "100000", "010"}, {"西湖区", "浙江", "310013", "0571"}}));
    QCOMPARE(m_grid->model()->rowCount(), 2);
    QCOMPARE(cell(1, 0), QStringLiteral("西湖区"));
}

void TestDBGrid::refusedSaves_data()
{
    QTest::addColumn<bool>("readOnlyFile");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("reason");
    QTest::newRow("row changed meanwhile") << false << true << false << int(Error::RowChanged);
    QTest::newRow("file locked") << false << false << true << int(Error::Busy);
    QTest::newRow("read-only file") << true << false << false << int(Error::ReadOnly);
}

void TestDBGrid::refusedSaves()
{
    QFETCH(bool, readOnlyFile);
    QFETCH(bool, changedMeanwhile);
    QFETCH(bool, locked);
    QFETCH(int, reason);
    if (readOnlyFile) {
        // The mode is part of the connection string, so the connection is closed, changed and
        // opened again before the edit starts. Typing is still accepted, and the refusal comes
        // with the save.
        m_connection->Close();
        m_connection->setConnectionString("Data Source=" + m_path + ";Mode=Read");
        QVERIFY_OK(m_dataSet->open());
    }
    // Declared outside the branch below, because the lock lasts only as long as this connection
    // and its transaction do.
    std::unique_ptr<Fixture::OtherConnection> other;
    key(Qt::Key_Down);
    type("mine");
    // Rowid 2 is the row being edited. The change comes after typing has begun, so the row in the
    // file is no longer the one the grid had read.
    if (changedMeanwhile)
        Fixture::exec(m_path, "update abcd set 电话区号 = '0000' where rowid = 2");
    if (locked) {
        other = std::make_unique<Fixture::OtherConnection>(m_path);
        // In SQLite, begin immediate takes the write lock at once and still lets others read, so
        // table() works while the grid's save finds the file busy.
        other->exec("begin immediate");
    }
    // Taken after the other connection's change, so the later comparisons expect the '0000' to be
    // there and only the grid's own edit to be missing.
    const QList<Row> before = table();

    BoxAnswers answers;
    // A refused save loses nothing: one box appears, the current row stays, and the typed text is
    // still there with the query in Edit.
    key(Qt::Key_Down);
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(table(), before);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    QCOMPARE(cell(1, 0), QStringLiteral("mine"));
    // The refusal, asked for again, is the one shown.
    QCOMPARE(int(m_query->post().reason()), reason);

    // The click on another row is refused the same way.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      m_grid->visualRect(m_grid->model()->index(0, 0)).center());
    // The count is 2 although post() was also called directly in between, so it is the grid that
    // shows the box and not the query.
    QCOMPARE(answers.boxes.size(), 2);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(cell(1, 0), QStringLiteral("mine"));
    QCOMPARE(table(), before);

    if (other) {
        other->exec("rollback");
        // The text typed earlier is still pending, so once the lock is gone another move saves it,
        // and no new box appears.
        key(Qt::Key_Down); // the retry succeeds
        QCOMPARE(answers.boxes.size(), 2);
        QCOMPARE(table()[1][0].toString(), QStringLiteral("mine"));
    } else {
        // Esc in the editor takes back the typing, and then the row.
        if (m_grid->cellEditor())
            key(Qt::Key_Escape);
        else
            key(Qt::Key_Return);
        // The editor is open by now in either case: the first Esc leaves it open, and where it was
        // closed Enter has opened it. Without an editor this Esc would go to the window's cancel
        // button instead of dropping the row.
        key(Qt::Key_Escape);
        QCOMPARE(m_query->state(), DataSetState::Browse);
        QCOMPARE(cell(1, 0), QStringLiteral("杭州市"));
        QCOMPARE(table(), before);
    }
}

void TestDBGrid::textThatDoesNotConvertKeepsTheEditor()
{
    // The second column is an integer, so the "x" typed there cannot be stored. Every way of
    // leaving the editor has to be refused.
    remake({{"a", 1}}, "create table abcd (地区名称 text, 人口 integer)");
    key(Qt::Key_Right);
    BoxAnswers answers;
    type("x");
    key(Qt::Key_Return);
    QCOMPARE(answers.boxes.size(), 1);
    QVERIFY(answers.boxes[0].text.contains("人口"));
    QVERIFY(m_grid->cellEditor());
    QCOMPARE(m_grid->cellEditor()->text(), QStringLiteral("x"));
    // Enter, Down and Ctrl+Tab each try to store the text and each bring one box, which makes the
    // count go 1, 2, 3. After each, the editor is still open with the "x" in it, and the file
    // keeps the 1.
    key(Qt::Key_Down);
    QCOMPARE(answers.boxes.size(), 2);
    QCOMPARE(m_grid->currentIndex().row(), 0);
    key(Qt::Key_Tab, Qt::ControlModifier); // no way out that loses the text
    QCOMPARE(answers.boxes.size(), 3);
    QVERIFY(m_grid->cellEditor());
    QCOMPARE(QApplication::focusWidget(), m_grid->cellEditor());
    QCOMPARE(m_grid->cellEditor()->text(), QStringLiteral("x"));
    QCOMPARE(Fixture::select(m_path, "select 人口 from abcd"), (QList<Row>{{1}}));
}

void TestDBGrid::longValuesStayWhole_data()
{
    // The lengths lie around 32767, the limit a QLineEdit has unless told otherwise. An editor
    // that kept that limit would cut 32768 and 40000 on opening, and would refuse the "x" typed
    // after 32767 characters.
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("opening");  // how the long cell's editor is opened
    QTest::addColumn<QString>("appended"); // typed at the end of it
    QTest::newRow("longer than the grid shows, F2") << 5000 << "F2"
                                                    << "";
    QTest::newRow("32767, Enter") << 32767 << "Enter"
                                  << "";
    QTest::newRow("32768, click") << 32768 << "click"
                                  << "";
    QTest::newRow("40000, F2") << 40000 << "F2"
                               << "";
    QTest::newRow("32767, Enter, typed at the end") << 32767 << "Enter"
                                                    << "x";
    QTest::newRow("40000, click, typed at the end") << 40000 << "click"
                                                    << "x";
}

// The row is changed in another cell, so that moving off it saves it; the
// long cell's editor is opened and left, with or without typing in it.
void TestDBGrid::longValuesStayWhole()
{
    QFETCH(int, length);
    QFETCH(QString, opening);
    QFETCH(QString, appended);
    QString value;
    // Each round adds two characters, so an odd length overshoots by one and is cut back: 32767 is
    // reached from 32768 and ends in the digit 3. Mixing digits with a Chinese character makes the
    // length in UTF-8 bytes differ from the length in characters.
    for (int i = 0; value.size() < length; ++i)
        value += QString::number(i % 10) + QStringLiteral("长");
    value.truncate(length);
    remake({{value, "北京", "100000", "010"}, {"杭州市", "浙江", "310000", "0571"}},
           Fixture::codeSchema());

    key(Qt::Key_Right);
    key(Qt::Key_Right);
    type("1");
    key(Qt::Key_Return);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    if (opening == "click")
        click(0, 0);
    else
        key(opening == "F2" ? Qt::Key_F2 : Qt::Key_Return);
    QVERIFY(m_grid->cellEditor());
    // Kept now and compared only at the end, because the editor is gone once Down has left the
    // row.
    const QString opened = m_grid->cellEditor()->text();
    if (!appended.isEmpty()) {
        // Typing right after the editor opens replaces the whole value, as the Enter test shows.
        // End first puts the cursor behind the text, so that the "x" is added to it.
        key(Qt::Key_End);
        type(appended);
    }
    key(Qt::Key_Down);

    const QList<Row> rows = table();
    QCOMPARE(rows[0][0].toString().size(), length + appended.size());
    QVERIFY(rows[0][0].toString() == value + appended);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("1"));
    QCOMPARE(rows[1], (Row{"杭州市", "浙江", "310000", "0571"}));
    QCOMPARE(opened.size(), length); // the editor held it all, not what the cell shows
    QVERIFY(opened == value);
}

void TestDBGrid::requiredFieldMovesToItsColumn()
{
    remake({{"a", "b"}}, "create table abcd (甲 text, 乙 text not null)");
    // The table has one row, so Down appends a second. Only its first column gets a value, and Up
    // then tries to save it with the required 乙 still null.
    key(Qt::Key_Down);
    type("x");
    BoxAnswers answers;
    key(Qt::Key_Up);
    QCOMPARE(answers.boxes.size(), 1);
    QVERIFY(answers.boxes[0].text.contains("乙"));
    // The grid stays on the refused row but moves from column 0 to column 1, the one that needs a
    // value, and the new row stays in Insert.
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(1, 1));
    QCOMPARE(m_query->state(), DataSetState::Insert);
}

void TestDBGrid::resultThatCannotBeModified()
{
    // The column is computed by an expression, so there is no table column to write a new value
    // to. The editor still opens, read-only and with the value unchanged by the "x".
    QVERIFY_OK(m_dataSet->open("select 地区名称 || '' as 名称 from abcd"));
    type("x");
    QVERIFY(m_grid->cellEditor());
    QVERIFY(m_grid->cellEditor()->isReadOnly());
    QCOMPARE(m_grid->cellEditor()->text(), QStringLiteral("北京市"));
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    // Insert, Down on the last row and Ctrl+Delete would each change the result elsewhere. Here
    // none does: the row count stays at 3 and no question is asked.
    key(Qt::Key_Insert);
    m_grid->setCurrentIndex(m_grid->model()->index(2, 0));
    key(Qt::Key_Down);
    BoxAnswers answers;
    key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers.boxes.size(), 0);
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_query->state(), DataSetState::Browse);
}

// A file the program only reads (one with a write-ahead log and two names)
// says why at the first key that would change it, and only then.
void TestDBGrid::fileThatMayOnlyBeReadSaysWhy()
{
    // SQLite switches to the write-ahead log only when no other connection is using the file. The
    // mode is stored in the file, so the connection opened later finds it there.
    m_connection->Close();
    Fixture::exec(m_path, "pragma journal_mode = wal");
    // SQLite names the log after the name the database was opened by, so programs that open one
    // file by two names would not share a log.
    const QString second = m_path + ".second";
    std::error_code linked;
    std::filesystem::create_hard_link(QFile::encodeName(m_path).toStdString(),
                                      QFile::encodeName(second).toStdString(), linked);
    QVERIFY2(!linked, linked.message().c_str());
    QVERIFY_OK(m_dataSet->open());
    QVERIFY(!m_query->canModify());
    QVERIFY(!m_query->readOnlyReason().isEmpty());
    const QList<Row> before = table();

    BoxAnswers answers;
    type("x");
    QCOMPARE(answers.texts(), QStringList{m_query->readOnlyReason()});
    // The reason has been given once, so neither more typing nor Insert nor Ctrl+Delete brings
    // another box for this result.
    type("y");
    key(Qt::Key_Escape);
    key(Qt::Key_Insert);
    key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(table(), before);

    // Each new result says it again.
    QVERIFY_OK(m_dataSet->open());
    key(Qt::Key_Insert);
    QCOMPARE(answers.boxes.size(), 2);
    QCOMPARE(table(), before);
}

void TestDBGrid::leavingTheGridDropsAnUntouchedNewRow()
{
    key(Qt::Key_Insert);
    QCOMPARE(m_grid->model()->rowCount(), 4);
    // Moving the focus away acts on a new row like a move to another row does: untouched, it is
    // dropped without a write.
    m_exit->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_query->state(), DataSetState::Browse);

    // A row with changes stays, unsaved, when the grid loses the focus.
    m_grid->setFocus();
    type("y");
    m_exit->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_query->state(), DataSetState::Edit);
    // Losing the focus stores the editor's text into the row, so the cell shows "y", but the save
    // still waits for a move to another row.
    QCOMPARE(cell(0, 0), QStringLiteral("y"));
    QCOMPARE(table()[0][0].toString(), QStringLiteral("北京市"));
}

void TestDBGrid::chineseFromTheInputMethod()
{
    // The event goes to the grid itself, with no editor open. The committed text must not be lost
    // while the editor opens: it becomes the editor's content in place of the old value, as a
    // first typed key does.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("首都"));
    QCoreApplication::sendEvent(m_grid, &typed);
    QVERIFY(m_grid->cellEditor());
    QCOMPARE(m_grid->cellEditor()->text(), QStringLiteral("首都"));
    key(Qt::Key_Down);
    QCOMPARE(table()[0][0].toString(), QStringLiteral("首都"));
}

void TestDBGrid::columnsComeBackAfterALookup()
{
    QHeaderView *header = m_grid->horizontalHeader();
    const int width = m_grid->columnWidth(0);
    m_grid->setColumnWidth(0, width + 50);
    // Moving the first column to the third place makes the shown order 1, 2, 0, so logicalIndex(0)
    // gives 1. Opening the result again has to undo both this and the wider column.
    header->moveSection(0, 2);
    QCOMPARE(header->logicalIndex(0), 1);
    QVERIFY_OK(m_dataSet->open());
    QCOMPARE(m_grid->columnWidth(0), width);
    QCOMPARE(header->logicalIndex(0), 0);
    QCOMPARE(header->logicalIndex(2), 2);
}

// Widgets and their events need a QApplication, which this macro makes before it runs the tests.
QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"

#include "Unit1.h"
#include "Unit2.h"
#include "bitbtn.h"
#include "dbgrid.h"
#include "edit.h"
#include "gui.h"
#include "look.h"
#include "programwindows.h"
#include "query.h"
#include "richedit.h"
#include "treeview.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

// What assistive technology is told about the windows, read through Qt's
// accessibility interfaces, the ones a screen reader's bridge reads. Qt
// reports nothing unless accessibility is active, which needs a session with
// an accessibility bus: the test runs under one.
class TestAccessibility : public QObject, private ProgramWindows
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyFocusableControlIsNamed();
    void searchBoxIsLabelledByItsLabel();
    void windowsAnnouncedAsWhatTheyAre();
    void listsReadWithoutBlanksOrMarks();
    void cellEditorNamedByItsColumn();
    void lookupMovesNoFocusAndTellsTheRows_data();
    void lookupMovesNoFocusAndTellsTheRows();
    void focusedGridStillReportsItsCell();
    void moveAcrossARowTellsOnlyTheNewCell_data();
    void moveAcrossARowTellsOnlyTheNewCell();
    void aboutWindowHasNoEmptyStatus();
    void leavingTheCellEditorTellsTheCellNotTheGrid_data();
    void leavingTheCellEditorTellsTheCellNotTheGrid();
    void emptyResultCountsNoRows();
    void gridCornerIsNamed();

private:
    void makeFormQuiet();
};

namespace {

// One event as assistive technology receives it, with where the keyboard
// focus was at the time.
struct Heard
{
    QAccessible::Event type;
    QObject *object;
    int child;
    QString name;
    QWidget *focus;
};

QList<Heard> &heard()
{
    static QList<Heard> events;
    return events;
}

void hear(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    heard() << Heard{event->type(), event->object(), event->child(),
                     iface ? iface->text(QAccessible::Name) : QString(),
                     QApplication::focusWidget()};
}

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface below the given one, itself first.
QList<QAccessibleInterface *> walk(QAccessibleInterface *iface)
{
    QList<QAccessibleInterface *> all{iface};
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i))
            all << walk(child);
    }
    return all;
}

QString describe(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    return QStringLiteral("%1 (role %2)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QString("item"))
        .arg(int(iface->role()));
}

} // namespace

void TestAccessibility::initTestCase()
{
    setApplicationLook();
    QWidget probe;
    probe.show();
    QTRY_VERIFY2(QAccessible::isActive(), "accessibility is not active: no accessibility bus?");
    QAccessible::installUpdateHandler(hear);
}

void TestAccessibility::init()
{
    makeFolder();
}

void TestAccessibility::cleanup()
{
    removeAll();
}

// What the windows said while they were being built is not what a test asks about.
void TestAccessibility::makeFormQuiet()
{
    makeForm();
    heard().clear();
}

// Each control the keyboard or a screen reader's review can land on says what
// it is: every shown control that takes the focus, in both windows.
void TestAccessibility::everyFocusableControlIsNamed()
{
    makeFormQuiet();
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about));
    QStringList unnamed;
    int controls = 0;
    for (TForm *window : {static_cast<TForm *>(m_form), static_cast<TForm *>(m_about)}) {
        for (QAccessibleInterface *iface : walk(accessible(window))) {
            const QAccessible::State state = iface->state();
            if (!iface->object() || !state.focusable || state.invisible)
                continue;
            ++controls;
            if (iface->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << describe(iface);
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    QCOMPARE(controls, 11 + 2); // the radio buttons all take the focus from a click

    const QList<QPair<QWidget *, QString>> names = {
        {m_form->Edit1, m_form->Label1->text()}, {m_form->TreeView1, "省市"},
        {m_form->DBGrid1, "查询结果"},           {m_about->RichEdit1, "关于"},
        {m_form->RadioButton2, "省市名"},        {m_form->BitBtn3, "帮助"},
    };
    for (const auto &[widget, name] : names)
        QCOMPARE(accessible(widget)->text(QAccessible::Name), name);
    // The grid says how to leave it, in the keys that do.
    QVERIFY(accessible(m_form->DBGrid1)->text(QAccessible::Description).contains("Ctrl+Tab"));
    m_about->hide();
}

void TestAccessibility::searchBoxIsLabelledByItsLabel()
{
    makeFormQuiet();
    QAccessibleInterface *box = accessible(m_form->Edit1);
    QAccessibleInterface *label = accessible(m_form->Label1);
    bool labelled = false;
    for (const auto &[other, relation] : box->relations(QAccessible::Label))
        labelled = labelled || (other->object() == m_form->Label1 && relation & QAccessible::Label);
    QVERIFY(labelled);
    bool labels = false;
    for (const auto &[other, relation] : label->relations(QAccessible::Labelled))
        labels = labels || other->object() == m_form->Edit1;
    QVERIFY(labels);
    // The buddy gave no accelerator: a caption without & has no mnemonic.
    QVERIFY(!m_form->Label1->text().contains('&'));
    QCOMPARE(box->role(), QAccessible::EditableText);
}

void TestAccessibility::windowsAnnouncedAsWhatTheyAre()
{
    makeFormQuiet();
    QAccessibleInterface *main = accessible(m_form);
    QCOMPARE(main->role(), QAccessible::Window);
    QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Quorvale1.0"));
    QAccessible::Role aboutRole = QAccessible::NoRole;
    QString aboutName;
    whenActive(m_about, [&] {
        aboutRole = accessible(m_about)->role();
        aboutName = accessible(m_about)->text(QAccessible::Name);
        m_about->Close();
    });
    QVERIFY(!m_form->BitBtn3Click());
    QCOMPARE(aboutRole, QAccessible::Dialog);
    QCOMPARE(aboutName, QStringLiteral("关于"));
}

// The tree's nodes without the blanks that widen 安徽 (its text keeps them),
// its hidden header by what it lists, the grid's row marks in words.
void TestAccessibility::listsReadWithoutBlanksOrMarks()
{
    makeFormQuiet();
    QStringList nodes;
    QString treeHeader;
    for (QAccessibleInterface *iface : walk(accessible(m_form->TreeView1))) {
        if (iface->role() == QAccessible::TreeItem)
            nodes << iface->text(QAccessible::Name);
        else if (iface->role() == QAccessible::ColumnHeader)
            treeHeader = iface->text(QAccessible::Name);
    }
    QCOMPARE(nodes.size(), 36);
    QCOMPARE(nodes[1], QStringLiteral("安徽"));
    QCOMPARE(m_form->TreeView1->topLevelItem(1)->text(0),
             QStringLiteral("安徽") + QString(16, ' '));
    for (const QString &node : nodes)
        QCOMPARE(node, node.trimmed());
    QCOMPARE(treeHeader, QStringLiteral("省市名"));

    const auto rowHeaders = [this] {
        QStringList names;
        for (QAccessibleInterface *iface : walk(accessible(m_form->DBGrid1))) {
            if (iface->role() == QAccessible::RowHeader)
                names << iface->text(QAccessible::Name);
        }
        return names;
    };
    QCOMPARE(rowHeaders(), (QStringList{"第 1 行, 当前行", "第 2 行", "第 3 行"}));
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Down);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_X);
    QCOMPARE(rowHeaders(), (QStringList{"第 1 行", "第 2 行, 正在修改", "第 3 行"}));
    QCOMPARE(m_form->DBGrid1->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
}

void TestAccessibility::cellEditorNamedByItsColumn()
{
    makeFormQuiet();
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Return);
    QVERIFY(m_form->DBGrid1->cellEditor());
    QCOMPARE(accessible(m_form->DBGrid1->cellEditor())->text(QAccessible::Name),
             QStringLiteral("地区名称"));
    QTest::keyClick(m_form->DBGrid1->cellEditor(), Qt::Key_Escape);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Right);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Right);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_F2);
    QVERIFY(m_form->DBGrid1->cellEditor());
    QCOMPARE(accessible(m_form->DBGrid1->cellEditor())->text(QAccessible::Name),
             QStringLiteral("邮政编码"));
}

void TestAccessibility::lookupMovesNoFocusAndTellsTheRows_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Enter in the search box") << "enter";
    QTest::newRow("Space on Query") << "space";
    QTest::newRow("click on a province") << "tree";
}

// The grid follows every lookup to its first row while the focus stays where
// the lookup was run from: no focus event may say otherwise. What the grid
// shows is told through the window's status, which is never seen.
void TestAccessibility::lookupMovesNoFocusAndTellsTheRows()
{
    QFETCH(QString, way);
    makeFormQuiet();
    const auto statusChanges = [this] {
        int changes = 0;
        for (const Heard &event : heard())
            changes += event.type == QAccessible::NameChanged && event.object == m_form->status();
        return changes;
    };
    m_form->RadioButton2->setChecked(true);
    m_form->Edit1->setText("浙江");
    m_form->DBGrid1->setCurrentIndex(m_form->DBGrid1->model()->index(2, 1));
    QWidget *from = nullptr;
    if (way == "enter") {
        from = m_form->Edit1;
        from->setFocus(Qt::TabFocusReason);
        heard().clear();
        QTest::keyClick(from, Qt::Key_Return);
    } else if (way == "space") {
        from = m_form->BitBtn1;
        from->setFocus(Qt::TabFocusReason);
        heard().clear();
        QTest::keyClick(from, Qt::Key_Space);
    } else {
        from = m_form->TreeView1;
        QTreeWidgetItem *node = m_form->TreeView1->findItems("浙江", Qt::MatchExactly).value(0);
        QVERIFY(node);
        m_form->TreeView1->scrollToItem(node);
        heard().clear();
        QTest::mouseClick(m_form->TreeView1->viewport(), Qt::LeftButton, {},
                          m_form->TreeView1->labelRect(node).center());
    }
    QCOMPARE(m_form->ADOQuery1->recordCount(), 2);
    QCOMPARE(m_form->DBGrid1->currentIndex(), m_form->DBGrid1->model()->index(0, 0));
    QCOMPARE(QApplication::focusWidget(), from);

    QStringList told;
    for (const Heard &event : heard()) {
        if (event.type == QAccessible::Focus)
            QVERIFY2(event.object == event.focus,
                     qPrintable(QStringLiteral("focus reported for %1 while %2 had it")
                                    .arg(event.object->metaObject()->className(),
                                         event.focus ? event.focus->metaObject()->className()
                                                     : "nothing")));
        if (event.type == QAccessible::NameChanged && event.object == m_form->status()
            && !event.name.isEmpty())
            told << event.name;
    }
    QCOMPARE(told, QStringList{"找到 2 行"});
    QCOMPARE(statusChanges(), 1); // not cleared first, which a screen reader would read too
    QCOMPARE(accessible(m_form->status())->role(), QAccessible::StatusBar);
    QCOMPARE(m_form->status()->size(), QSize(0, 0));

    // The same lookup again is told again.
    heard().clear();
    QVERIFY(!(way == "tree" ? m_form->TreeView1Click() : m_form->BitBtn1Click()));
    int again = 0;
    for (const Heard &event : heard())
        again += event.type == QAccessible::NameChanged && event.name == "找到 2 行";
    QCOMPARE(again, 1);
    QCOMPARE(statusChanges(), 1);
}

// The focused grid still reports each cell it moves to.
void TestAccessibility::focusedGridStillReportsItsCell()
{
    makeFormQuiet();
    QCOMPARE(QApplication::focusWidget(), m_form->DBGrid1);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Down);
    QStringList cells;
    for (const Heard &event : heard()) {
        if (event.type == QAccessible::Focus && event.object == m_form->DBGrid1)
            cells << event.name;
    }
    QCOMPARE(cells, QStringList{"杭州市"});
}

void TestAccessibility::moveAcrossARowTellsOnlyTheNewCell_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column"); // -1 for the last
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("told"); // the cell reached
    QTest::newRow("Tab from the last cell of a row") << 0 << -1 << int(Qt::Key_Tab) << "杭州市";
    QTest::newRow("Shift+Tab from the first cell") << 2 << 0 << int(Qt::Key_Backtab) << "";
    QTest::newRow("Down") << 0 << 3 << int(Qt::Key_Down) << "0571";
    QTest::newRow("Tab within a row") << 1 << 1 << int(Qt::Key_Tab) << "310000";
}

// A move to another row is told as the one cell it reaches, in its own
// column, not first as the cell of the old column in the new row.
void TestAccessibility::moveAcrossARowTellsOnlyTheNewCell()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(QString, told);
    makeFormQuiet();
    TDBGrid *grid = m_form->DBGrid1;
    const int columns = grid->model()->columnCount();
    grid->setCurrentIndex(grid->model()->index(row, column < 0 ? columns - 1 : column));
    heard().clear();
    QTest::keyClick(grid, Qt::Key(key),
                    key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QList<int> children;
    QStringList names;
    for (const Heard &event : heard()) {
        if (event.type == QAccessible::Focus && event.object == grid) {
            children << event.child;
            names << event.name;
        }
    }
    const QModelIndex current = grid->currentIndex();
    QCOMPARE(names, QStringList{told});
    QCOMPARE(children, QList<int>{(current.row() + 1) * (columns + 1) + current.column() + 1});
    QCOMPARE(accessible(grid)->child(children.first())->text(QAccessible::Name),
             current.data().toString());
}

// The About window tells nothing through a status, so it has none to be read empty.
void TestAccessibility::aboutWindowHasNoEmptyStatus()
{
    makeFormQuiet();
    m_about->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_about));
    for (QAccessibleInterface *iface : walk(accessible(m_about)))
        QVERIFY2(iface->role() != QAccessible::StatusBar, qPrintable(describe(iface)));
    QVERIFY(!m_about->status());
    QStringList statuses;
    for (QAccessibleInterface *iface : walk(accessible(m_form))) {
        if (iface->role() == QAccessible::StatusBar)
            statuses << iface->text(QAccessible::Name);
    }
    QCOMPARE(statuses, QStringList{"找到 3 行"});
    m_about->hide();
}

void TestAccessibility::leavingTheCellEditorTellsTheCellNotTheGrid_data()
{
    QTest::addColumn<QList<int>>("keys"); // after x typed into 北京市
    QTest::addColumn<QString>("told");    // the cell the keyboard is in afterwards
    QTest::newRow("Down, which saves") << QList<int>{Qt::Key_Down} << "杭州市";
    QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << "x";
    QTest::newRow("Esc twice, which cancels")
        << QList<int>{Qt::Key_Escape, Qt::Key_Escape} << "北京市";
}

// When the cell editor closes, the focus comes back to the grid: a screen
// reader is told of the cell the keys now go to, never of the grid itself,
// which it would read with its name and long description all over again.
void TestAccessibility::leavingTheCellEditorTellsTheCellNotTheGrid()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, told);
    makeFormQuiet();
    TDBGrid *grid = m_form->DBGrid1;
    QTest::keyClick(grid, Qt::Key_X);
    QVERIFY(grid->cellEditor());
    heard().clear();
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(!grid->cellEditor());
    QCOMPARE(QApplication::focusWidget(), grid);
    QStringList cells;
    for (const Heard &event : heard()) {
        if (event.object != grid)
            continue;
        QVERIFY2(event.type != QAccessible::NameChanged
                     && event.type != QAccessible::DescriptionChanged,
                 qPrintable(QString::number(event.type)));
        if (event.type == QAccessible::Focus) {
            QVERIFY2(event.child >= 0, "the grid itself was told to have the focus");
            cells << event.name;
        }
    }
    QCOMPARE(cells, QStringList{told});
}

// The blank row an empty result shows is a place to start typing, not a row:
// the table counts none, as the status says, until typing starts one.
void TestAccessibility::emptyResultCountsNoRows()
{
    makeFormQuiet();
    QAccessibleTableInterface *table = accessible(m_form->DBGrid1)->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    m_form->Edit1->setText("没有这个地方");
    QVERIFY(!m_form->BitBtn1Click());
    QCOMPARE(m_form->status()->currentMessage(), QStringLiteral("找到 0 行"));
    const int columns = m_form->DBGrid1->model()->columnCount();
    QCOMPARE(table->columnCount(), columns);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->cellAt(0, 0), nullptr);
    QCOMPARE(accessible(m_form->DBGrid1)->childCount(), columns + 1); // the corner and the titles
    int rowHeaders = 0;
    for (QAccessibleInterface *iface : walk(accessible(m_form->DBGrid1)))
        rowHeaders += iface->role() == QAccessible::RowHeader;
    QCOMPARE(rowHeaders, 0);

    m_form->DBGrid1->setFocus();
    QTest::keyClick(m_form->DBGrid1, Qt::Key_X); // a new row
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(table->cellAt(0, 0));
}

void TestAccessibility::gridCornerIsNamed()
{
    makeFormQuiet();
    QAccessibleInterface *grid = accessible(m_form->DBGrid1);
    QAccessibleInterface *corner = grid->child(0);
    QVERIFY(corner);
    QCOMPARE(corner->text(QAccessible::Name), QStringLiteral("行"));
    QCOMPARE(grid->indexOfChild(corner), 0);
    QCOMPARE(corner->parent(), grid);
    QVERIFY(corner->rect().isValid());
    // Every header of the grid has a name.
    for (QAccessibleInterface *iface : walk(grid)) {
        if (iface->role() == QAccessible::ColumnHeader || iface->role() == QAccessible::RowHeader)
            QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(describe(iface)));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

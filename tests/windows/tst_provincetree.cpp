/*
 * Drives the province tree of a real TForm1 with synthetic mouse, key and help events, and checks
 * what ends up selected, which lookup ran and which rows the query holds. For every test and data
 * row, init() builds a folder, a small code database and a shown, active form, and cleanup() takes
 * them down again. The click tests write their input as short text steps, which act() turns into
 * events at points computed from the nodes' labels. Lookups are counted by a signal spy on the
 * form's query, created after the start-up listing so that the listing does not count.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "edit.h"
#include "fixture.h"
#include "gui.h"
#include "query.h"
#include "treeview.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

// The tree's clicks, at real positions, and the lookups they run.
class TestProvinceTree : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each row of a _data table, so no selection,
    // edited label or lookup count carries over from one to the next.
    void init();
    void cleanup();

    void nodes();
    void clicks_data();
    void clicks();
    void editedLabelIsLookedUpAsEdited_data();
    void editedLabelIsLookedUpAsEdited();
    void searchControlsTakeNoPart();
    void selectionShowsOnlyWithTheFocus();
    void cutOffLabelShowsWholeInATip();

private:
    // Finds a top-level node by its present label without surrounding blanks; a test that changes
    // a label changes what this finds.
    QTreeWidgetItem *node(const QString &text) const;
    QPoint labelPoint(const QString &text) const;
    QPoint besidePoint(const QString &text) const;
    void act(const QString &step);
    // One lookup emits aboutToReset twice, so the spy's count is halved: two clicks that both look
    // up give 4 signals and the answer 2.
    int lookups() const { return m_resets->count() / 2; }

    Fixture::TemporaryCurrentDirectory *m_dir = nullptr;
    TForm1 *m_form = nullptr;
    TTreeView *m_tree = nullptr;
    QSignalSpy *m_resets = nullptr;
};

void TestProvinceTree::init()
{
    // Comes before the database and the form: the database is made under a bare file name, and the
    // form opens its connection while it is being constructed.
    m_dir = new Fixture::TemporaryCurrentDirectory;
    // Columns are place, province, postal code and area code. Apart from the last row, each has a
    // different province, so a lookup by province is recognised by the single place it shows. The
    // last row has quotes in both texts and nulls for the codes.
    Fixture::makeCodeDatabase("winsys.dll",
                              {
                                  {"福州市", "福建", "350000", "0591"},
                                  {"合肥市", "安徽", "230000", "0551"},
                                  {"武汉市", "湖北", "430000", "027"},
                                  {"长沙市", "湖南", "410000", "0731"},
                                  {"南京市", "江苏", "210000", "025"},
                                  {"济南市", "山东", "250000", "0531"},
                                  {"广州市", "广东", "510000", "020"},
                                  {"引号'\"", "湖'北\"", QVariant(), QVariant()},
                              });
    m_form = new TForm1;
    m_form->show();
    m_form->activateWindow();
    // Focus, key and tooltip checks depend on the window being active, so nothing goes on until it
    // is.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    m_tree = m_form->TreeView1;
    m_resets = new QSignalSpy(m_form->ADOQuery1, &TADOQuery::aboutToReset);
}

void TestProvinceTree::cleanup()
{
    // The spy goes before the form whose query it watches, and the folder goes last, after the
    // form and the connection it owns.
    delete m_resets;
    delete m_form;
    delete m_dir;
}

QTreeWidgetItem *TestProvinceTree::node(const QString &text) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        // Trimmed because a label can carry padding: "安徽" is stored with 16 blanks after it, and
        // the steps name it without them.
        if (m_tree->topLevelItem(i)->text(0).trimmed() == text)
            return m_tree->topLevelItem(i);
    }
    // Ends the whole run, so callers can use the result without checking for null.
    qFatal("no node %s", qPrintable(text));
}

QPoint TestProvinceTree::labelPoint(const QString &text) const
{
    // Scroll first: the rectangle is in viewport coordinates, and scrolling after reading it would
    // leave the point on another row.
    m_tree->scrollToItem(node(text));
    return m_tree->labelRect(node(text)).center();
}

QPoint TestProvinceTree::besidePoint(const QString &text) const
{
    m_tree->scrollToItem(node(text));
    const QRect label = m_tree->labelRect(node(text));
    // Eight pixels past the label's right edge but at its height: still in the node's row, yet off
    // its text.
    return QPoint(label.right() + 8, label.center().y());
}

// What the platform delivers for a double click: a click, then a double-click
// press and its release.
static void doubleClick(QWidget *widget, QPoint point)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    // The second press is sent as a double-click event rather than a plain press. sendEvent()
    // delivers it before returning and takes no ownership, so the event can live on the stack.
    QMouseEvent press(QEvent::MouseButtonDblClick, point, widget->mapToGlobal(point),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

// One step of a test case: "click:X" on a label, "beside:X" to the right of a
// label, "right:X", "double:X", "press:X" then "releaseOutside", "key:down".
void TestProvinceTree::act(const QString &step)
{
    const QString verb = step.section(':', 0, 0);
    // Everything after the first colon; empty for a step without one, such as "releaseOutside".
    const QString text = step.section(':', 1);
    QWidget *viewport = m_tree->viewport();
    if (verb == "click")
        QTest::mouseClick(viewport, Qt::LeftButton, {}, labelPoint(text));
    else if (verb == "beside")
        QTest::mouseClick(viewport, Qt::LeftButton, {}, besidePoint(text));
    else if (verb == "right")
        QTest::mouseClick(viewport, Qt::RightButton, {}, labelPoint(text));
    else if (verb == "middle")
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, labelPoint(text));
    else if (verb == "double")
        doubleClick(viewport, labelPoint(text));
    else if (verb == "press")
        QTest::mousePress(viewport, Qt::LeftButton, {}, labelPoint(text));
    else if (verb == "releaseOutside")
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() + 40, 10));
    else if (verb == "key")
        QTest::keyClick(m_tree, text == "down" ? Qt::Key_Down : Qt::Key_Return);
    else
        qFatal("unknown step %s", qPrintable(step));
}

void TestProvinceTree::nodes()
{
    // Other tests address nodes by these positions, 13 for 湖南 and 16 for 江西, so a change in the
    // list of provinces has to be followed there too.
    QCOMPARE(m_tree->topLevelItemCount(), 36);
    QCOMPARE(m_tree->topLevelItem(0)->text(0), QStringLiteral("北京"));
    QCOMPARE(m_tree->topLevelItem(1)->text(0), QStringLiteral("安徽") + QString(16, ' '));
    QCOMPARE(m_tree->topLevelItem(13)->text(0), QStringLiteral("湖南"));
    QCOMPARE(m_tree->topLevelItem(34)->text(0), QStringLiteral("非洲"));
    QCOMPARE(m_tree->topLevelItem(35)->text(0), QStringLiteral("美洲"));
    for (int i = 0; i < 36; ++i)
        QCOMPARE(m_tree->topLevelItem(i)->childCount(), 0);
    QCOMPARE(m_tree->indentation(), 19);
    QVERIFY(!m_tree->isSortingEnabled());
    // The form opens with the focus in the grid and no province chosen, which the "no selection"
    // case relies on.
    QVERIFY(!m_tree->selectedNode());
    QCOMPARE(m_form->ADOQuery1->recordCount(), 8); // the full listing from start-up
}

void TestProvinceTree::clicks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("selected"); // trimmed; empty for none
    // With 0 here, clicks() checks that the start-up listing is untouched and does not read the
    // two columns after it.
    QTest::addColumn<int>("expectedLookups");
    QTest::addColumn<QString>("lookedUp"); // the value of the last lookup
    QTest::addColumn<QStringList>("rows"); // 地区名称 of the rows shown

    QTest::newRow("click on a label")
        << QStringList{"click:福建"} << "福建" << 1 << "福建" << QStringList{"福州市"};
    QTest::newRow("second click reads again") << QStringList{"click:福建", "click:福建"} << "福建"
                                              << 2 << "福建" << QStringList{"福州市"};
    // The label is passed on as it stands, blanks included, so the bound value has 18 characters;
    // the row stored as plain "安徽" must be found all the same.
    QTest::newRow("node with trailing blanks")
        << QStringList{"click:安徽"} << "安徽" << 1 << QStringLiteral("安徽") + QString(16, ' ')
        << QStringList{"合肥市"};
    // A left click beside a label still triggers a lookup, but of the node already selected: 湖北 is
    // read twice and 湖南 not at all.
    QTest::newRow("beside another label keeps the selection")
        << QStringList{"click:湖北", "beside:湖南"} << "湖北" << 2 << "湖北"
        << QStringList{"武汉市"};
    QTest::newRow("no selection: nothing happens")
        << QStringList{"beside:北京"} << "" << 0 << "" << QStringList{};
    QTest::newRow("double click runs once")
        << QStringList{"double:江苏"} << "江苏" << 1 << "江苏" << QStringList{"南京市"};
    QTest::newRow("right click neither selects nor looks up")
        << QStringList{"click:江苏", "right:江西", "middle:江西"} << "江苏" << 1 << "江苏"
        << QStringList{"南京市"};
    QTest::newRow("right click then left beside a label")
        << QStringList{"click:江苏", "right:江西", "beside:北京"} << "江苏" << 2 << "江苏"
        << QStringList{"南京市"};
    QTest::newRow("arrow keys select without a lookup")
        << QStringList{"click:山东", "key:down"} << "山西" << 1 << "山东" << QStringList{"济南市"};
    // Enter reaches the form's default button, which looks up the empty search box by place name.
    // Hence the second lookup has an empty value and finds no row, while 广东 stays selected.
    QTest::newRow("Enter in the tree is the Query button's")
        << QStringList{"click:广东", "key:enter"} << "广东" << 2 << "" << QStringList{};
    // The press alone moves the selection; the lookup hangs on a completed click, which a release
    // outside the viewport does not make.
    QTest::newRow("released outside selects without a lookup")
        << QStringList{"press:四川", "releaseOutside"} << "四川" << 0 << "" << QStringList{};
}

void TestProvinceTree::clicks()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, selected);
    QFETCH(int, expectedLookups);
    QFETCH(QString, lookedUp);
    QFETCH(QStringList, rows);

    for (const QString &step : steps)
        act(step);
    QCOMPARE(m_tree->selectedNode() ? m_tree->selectedNode()->text(0).trimmed() : QString(),
             selected);
    QCOMPARE(lookups(), expectedLookups);
    // Without a lookup the query still holds the start-up listing with all 8 rows. Its SQL has no
    // parameter, so return before the first parameter is read below.
    if (expectedLookups == 0) {
        QCOMPARE(m_form->ADOQuery1->SQL().join('\n'), QStringLiteral("select * from abcd"));
        QCOMPARE(m_form->ADOQuery1->recordCount(), 8);
        return;
    }
    TADOQuery *query = m_form->ADOQuery1;
    QCOMPARE(query->Parameters().first().value.toString(), lookedUp);
    QStringList shown;
    for (int row = 0; row < query->recordCount(); ++row)
        shown << query->displayText(row, 0);
    QCOMPARE(shown, rows);
}

void TestProvinceTree::editedLabelIsLookedUpAsEdited_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("another province") << "湖北" << QStringList{"武汉市"};
    // Equals the province of the fixture's last row, so it is found only if both kinds of quote
    // reach the database unchanged.
    QTest::newRow("quotes") << "湖'北\"" << QStringList{"引号'\""};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestProvinceTree::editedLabelIsLookedUpAsEdited()
{
    QFETCH(QString, edited);
    QFETCH(QStringList, rows);

    act("click:湖南");
    QTest::keyClick(m_tree, Qt::Key_F2);
    auto editor = m_tree->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(edited);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate commits an Enter through the event loop, so the new label appears a
    // little after the key press.
    QTRY_COMPARE(m_tree->topLevelItem(13)->text(0), edited);
    QCOMPARE(lookups(), 1); // Enter in the label editor runs nothing

    // Found by index, not through labelPoint(): after the edit two nodes may read "湖北", or the
    // label may be empty. Four pixels from the row's left edge is enough to hit it.
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {},
                      QPoint(m_tree->visualItemRect(m_tree->topLevelItem(13)).left() + 4,
                             m_tree->visualItemRect(m_tree->topLevelItem(13)).center().y()));
    QCOMPARE(lookups(), 2);
    QCOMPARE(m_form->ADOQuery1->Parameters().first().value.toString(), edited);
    QStringList shown;
    for (int row = 0; row < m_form->ADOQuery1->recordCount(); ++row)
        shown << m_form->ADOQuery1->displayText(row, 0);
    QCOMPARE(shown, rows);

    // That click on the selected label also opened its editor, after the
    // lookup; a cancelled edit changes nothing. Wine's clicks never open it:
    // their double-click time, after which Qt opens the editor, does not end.
    if (runsUnderWine())
        QSKIP("Wine opens no editor on a second click on the selected label");
    // The editor opens after a delay, and one that has been closed may linger hidden until it is
    // deleted, so existence and visibility are both checked.
    QTRY_VERIFY(m_tree->findChild<QLineEdit *>() && m_tree->findChild<QLineEdit *>()->isVisible());
    editor = m_tree->findChild<QLineEdit *>();
    editor->setText("不要");
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!m_tree->findChild<QLineEdit *>()
                || !m_tree->findChild<QLineEdit *>()->isVisible());
    QCOMPARE(m_tree->topLevelItem(13)->text(0), edited);
    // Escape must end the edit alone and not reach the form, whose exit button closes the window.
    QVERIFY(m_form->isVisible());
}

void TestProvinceTree::searchControlsTakeNoPart()
{
    // Settings that would make the Query button search postal codes by partial match. A click in
    // the tree builds its own request, an exact match on the province, and must leave all three
    // controls as they were.
    m_form->CheckBox1->setChecked(true);
    m_form->RadioButton3->setChecked(true);
    m_form->Edit1->setText("510000");
    act("click:广东");
    QCOMPARE(m_form->ADOQuery1->recordCount(), 1);
    QCOMPARE(m_form->ADOQuery1->displayText(0, 1), QStringLiteral("广东"));
    QVERIFY(m_form->CheckBox1->isChecked());
    QVERIFY(m_form->RadioButton3->isChecked());
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("510000"));
}

void TestProvinceTree::selectionShowsOnlyWithTheFocus()
{
    // Reads the palette afresh on each call, because the tree's colours change with the focus. A
    // highlight equal to the base colour makes the selected row look like the others, though it
    // stays selected.
    const auto highlighted = [this] {
        const QPalette colours = m_tree->palette();
        return colours.color(QPalette::Active, QPalette::Highlight)
            != colours.color(QPalette::Active, QPalette::Base);
    };
    act("click:福建");
    QVERIFY(m_tree->hasFocus());
    QVERIFY(highlighted());
    m_form->Edit1->setFocus(Qt::TabFocusReason);
    QVERIFY(!highlighted());
    QCOMPARE(m_tree->selectedNode()->text(0), QStringLiteral("福建"));
    m_tree->setFocus(Qt::TabFocusReason);
    QVERIFY(highlighted());
}

void TestProvinceTree::cutOffLabelShowsWholeInATip()
{
    QTreeWidgetItem *node = m_tree->topLevelItem(16);
    const QString longText = QStringLiteral("江西省这个名字写得很长很长很长");
    node->setText(0, longText);
    // Makes sure the text really runs past the viewport; otherwise no tip would be due.
    QVERIFY(m_tree->labelRect(node).right() > m_tree->viewport()->width());
    const QPoint point = m_tree->visualItemRect(node).center();
    // Sent straight to the viewport, so the test need not hover and wait for Qt to ask for the
    // tip.
    QHelpEvent tip(QEvent::ToolTip, point, m_tree->viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(m_tree->viewport(), &tip);
    QTRY_COMPARE(QToolTip::text(), longText);

    const QPoint shortLabel = m_tree->visualItemRect(m_tree->topLevelItem(0)).center();
    QHelpEvent none(QEvent::ToolTip, shortLabel, m_tree->viewport()->mapToGlobal(shortLabel));
    QCoreApplication::sendEvent(m_tree->viewport(), &none);
    // Qt may take a moment to hide a tip, so this waits for the one left from the long label to
    // go.
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(TestProvinceTree)
#include "tst_provincetree.moc"

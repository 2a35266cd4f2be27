/*
 * Runs the main window the way a user does, with clicks and keys, and checks what follows: where
 * the focus goes, which rows a lookup lists, which message boxes appear, what is painted and what
 * the database file holds afterwards. A fresh folder is made before a test and everything is
 * removed after it, so a test first arranges the file winsys.dll and the answers to message boxes,
 * and then calls makeForm. That order matters, because opening the window already reads the file
 * and may show boxes. The data functions name controls as strings, which widgetNamed turns into
 * the controls of the current window. Claims about stored data are checked by reading the file
 * directly, not through the window's own result.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "bitbtn.h"
#include "dbgrid.h"
#include "edit.h"
#include "fixture.h"
#include "focusframe.h"
#include "groupbox.h"
#include "gui.h"
#include "look.h"
#include "programwindows.h"
#include "query.h"
#include "richedit.h"
#include "treeview.h"

#include "connection.h"
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QWindow>

// QObject has to be the first base for moc to accept the class. ProgramWindows supplies the
// windows and the helpers that make and remove them, and is inherited privately because only the
// tests here use it.
class TestForm1 : public QObject, private ProgramWindows
{
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase runs once before the first test, init and
    // cleanup run around each test function, and again around each of its data rows. No row
    // therefore sees a window or file changed by the row before.
    void initTestCase();
    void init();
    void cleanup();

    // The slots run in the order of declaration. One whose name ends in _data is not a test itself
    // but fills the table for the slot of the same name without the ending.
    void startsOnTheFullListingInTheGrid();
    void aClickAtEachPlaceReachesItsControl_data();
    void aClickAtEachPlaceReachesItsControl();
    void fieldGroupDrawnAsAClassicGroupBox();
    void bitButtonKinds_data();
    void bitButtonKinds();
    void everyWindowUsesTheWindowFont();
    void keyboard_data();
    void keyboard();
    void tabOrder_data();
    void tabOrder();
    void drivenByKeysAlone();
    void arrowKeysChooseTheNextField();
    void clickOnAFieldTakesTheFocus_data();
    void clickOnAFieldTakesTheFocus();
    void queryDecisionOrder_data();
    void queryDecisionOrder();
    void enterInTheSearchBoxRunsTheQuery();
    void searchBoxSelectsItsTextOnKeyboardEntry();
    void startWithABadDatabase_data();
    void startWithABadDatabase();
    void failedQueryIsShownAndTheNextOneWorks();
    void typedChangesAskBeforeTheyAreDropped_data();
    void typedChangesAskBeforeTheyAreDropped();
    void failedSaveKeepsTheRowAndTheWindow_data();
    void failedSaveKeepsTheRowAndTheWindow();
    void overLongContainsTextLeavesTheGrid_data();
    void overLongContainsTextLeavesTheGrid();
    void toolkitTextsFollowTheLocale_data();
    void toolkitTextsFollowTheLocale();
    void keyboardFocusIsSeenAtOnce();

private:
    // Gives null for a name that is not in its table. The form must exist when it is called.
    QWidget *widgetNamed(const QString &name) const;
};

void TestForm1::initTestCase()
{
    // Set once for the run, before any window is made.
    setApplicationLook(); // as the program starts
}

void TestForm1::init()
{
    // After this winsys.dll is in place with the usual rows. A test that needs another file, or
    // none, replaces or removes it before calling makeForm.
    makeFolder();
}

void TestForm1::cleanup()
{
    removeAll();
}

QWidget *TestForm1::widgetNamed(const QString &name) const
{
    // Built anew at each call because makeForm gives a new form for every test and data row; a
    // table kept between calls would hold pointers to controls already deleted. The names mean the
    // main window's controls, so About's own BitBtn1 is not reached from here.
    const QHash<QString, QWidget *> widgets = {{"Edit1", m_form->Edit1},
                                               {"CheckBox1", m_form->CheckBox1},
                                               {"RadioButton1", m_form->RadioButton1},
                                               {"RadioButton2", m_form->RadioButton2},
                                               {"RadioButton3", m_form->RadioButton3},
                                               {"RadioButton4", m_form->RadioButton4},
                                               {"TreeView1", m_form->TreeView1},
                                               {"DBGrid1", m_form->DBGrid1},
                                               {"BitBtn1", m_form->BitBtn1},
                                               {"BitBtn2", m_form->BitBtn2},
                                               {"BitBtn3", m_form->BitBtn3}};
    return widgets.value(name);
}

void TestForm1::startsOnTheFullListingInTheGrid()
{
    makeForm();
    // The listing is there and the grid has the keyboard without any key or click having been
    // sent.
    QCOMPARE(QApplication::focusWidget(), m_form->DBGrid1);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 3);
    QCOMPARE(m_form->DBGrid1->currentIndex(), m_form->DBGrid1->model()->index(0, 0));
    QVERIFY(m_form->RadioButton1->isChecked());
    QVERIFY(!m_form->CheckBox1->isChecked());
    // The default button is the one that Enter presses from the search box and the other fields,
    // which keyboard() tests key by key.
    QVERIFY(m_form->BitBtn1->isDefault());
}

void TestForm1::aClickAtEachPlaceReachesItsControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place"); // in the client area, inside the control's rectangle
    // Sums are written as the control's left or top plus an offset into it. BitBtn2, for one, is
    // hit at 456 + 37 = 493 across and 56 + 12 = 68 down.
    QTest::newRow("Edit1") << "Edit1" << QPoint(8 + 200, 24 + 10);
    QTest::newRow("BitBtn1") << "BitBtn1" << QPoint(456 + 37, 24 + 12);
    QTest::newRow("BitBtn2") << "BitBtn2" << QPoint(456 + 37, 56 + 12);
    QTest::newRow("BitBtn3") << "BitBtn3" << QPoint(456 + 37, 88 + 12);
    QTest::newRow("CheckBox1") << "CheckBox1" << QPoint(8 + 8, 72 + 8);
    // The radio buttons stand inside the group, so three parts are added: the group's corner, the
    // button's place in the group, and 8 pixels into the button. For RadioButton1 that gives 104 +
    // 8 + 8 = 120 and 56 + 16 + 8 = 80.
    QTest::newRow("RadioButton1") << "RadioButton1" << QPoint(104 + 8 + 8, 56 + 16 + 8);
    QTest::newRow("RadioButton2") << "RadioButton2" << QPoint(104 + 88 + 8, 56 + 16 + 8);
    QTest::newRow("RadioButton3") << "RadioButton3" << QPoint(104 + 152 + 8, 56 + 16 + 8);
    QTest::newRow("RadioButton4") << "RadioButton4" << QPoint(104 + 240 + 8, 56 + 16 + 8);
    QTest::newRow("TreeView1") << "TreeView1" << QPoint(8 + 60, 120 + 200);
    QTest::newRow("DBGrid1") << "DBGrid1" << QPoint(136 + 200, 120 + 200);
}

// What the user reaches with the mouse at each control's place, also when the
// window is too small for its controls and scrolls: nothing moves.
void TestForm1::aClickAtEachPlaceReachesItsControl()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    makeForm();
    QWidget *expected = widgetNamed(name);
    QWidget *client = m_form->DBGrid1->parentWidget();
    // childAt returns the deepest widget at the point, which for the tree and the grid is a part
    // inside them, so the walk goes up through the parents until it meets the expected control. It
    // returns false when another control lies on top or nothing is there.
    const auto reached = [&] {
        for (QWidget *w = client->childAt(place); w; w = w->parentWidget()) {
            if (w == expected)
                return true;
        }
        return false;
    };
    QVERIFY(reached());
    m_form->resize(300, 200);
    // The scroll bar appears only once the resize has been handled by the event loop, hence the
    // waiting form of the check.
    QTRY_VERIFY(m_form->findChild<QScrollArea *>()->horizontalScrollBar()->isVisible());
    // The point is in the client area's own coordinates, so scrolling does not matter. childAt
    // finds nothing outside the client's rectangle, so a place such as 493 across also shows that
    // the client did not shrink with the 300 pixel wide window.
    QVERIFY(reached());
}

// Read from the pixels of the group drawn without its buttons, and set
// against the buttons' places: a frame line is a long unbroken run of pixels
// that differ from the window's face.
void TestForm1::fieldGroupDrawnAsAClassicGroupBox()
{
    makeForm();
    QGroupBox *group = m_form->GroupBox1;
    const QList<QRadioButton *> buttons = group->findChildren<QRadioButton *>();
    QCOMPARE(buttons.size(), 4);
    // Hidden for the picture only, as their circles and captions would count as drawn pixels. They
    // are shown again right after, because their geometry is used below.
    for (QRadioButton *button : buttons)
        button->hide();
    const QImage image = m_form->client()->grab(group->geometry()).toImage();
    for (QRadioButton *button : buttons)
        button->show();
    const int face = qGray(m_form->client()->palette().color(QPalette::Window).rgb());
    // A pixel counts as drawn when its grey value is more than 16 steps from the window's face,
    // which lets slight shading pass as background.
    const auto drawn = [&](int x, int y) { return qAbs(qGray(image.pixel(x, y)) - face) > 16; };
    // True when row y holds an unbroken run of drawn pixels at least a third of the image wide. In
    // an image 300 wide that is 100 pixels, far longer than a stroke of a letter, while a line
    // interrupted by the caption still counts through the piece beside it.
    const auto lineAt = [&](int y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = drawn(x, y) ? run + 1 : 0;
            if (run >= image.width() / 3)
                return true;
        }
        return false;
    };
    int top = 0;
    // Searches down from the top edge for the first line. If there is none, top ends at the image
    // height and the comparison with buttonsTop below fails.
    while (top < image.height() && !lineAt(top))
        ++top;
    int bottom = image.height() - 1;
    // Searches up from the bottom edge and stops at the top line, so a group with a single line
    // gives bottom equal to top and fails the check against the buttons.
    while (bottom > top && !lineAt(bottom))
        --bottom;
    const int buttonsTop = m_form->RadioButton1->y();
    const int buttonsBottom = m_form->RadioButton1->geometry().bottom();
    QCOMPARE(buttonsTop, 16);
    QVERIFY2(top < buttonsTop, qPrintable(QString("top line at %1").arg(top)));
    QVERIFY2(bottom > buttonsBottom, qPrintable(QString("bottom line at %1").arg(bottom)));
    // A frame drawn too low, or a second line inside it, would cross the rows of the buttons.
    for (int y = buttonsTop; y <= buttonsBottom; ++y)
        QVERIFY2(!lineAt(y), qPrintable(QString("a line through the buttons at %1").arg(y)));
    // The rows next to the top and bottom lines are left out, so the corners do not decide. Either
    // of the first two columns may carry the side line.
    for (int y = top + 2; y < bottom - 1; ++y)
        QVERIFY(drawn(0, y) || drawn(1, y)); // the sides close the frame

    // The caption sits on the top line near its left end, and breaks it.
    const int captionWidth = group->fontMetrics().horizontalAdvance(group->title());
    // Looks for the caption's letters among the rows above the buttons: a drawn pixel in a row
    // that is not a frame line must belong to the caption. The columns searched start inside the
    // side line and go 16 pixels further than the caption is wide.
    int captionLeft = -1;
    bool above = false;
    bool below = false;
    for (int x = 2; x < 2 + 16 + captionWidth; ++x) {
        for (int y = 0; y < buttonsTop; ++y) {
            if (!drawn(x, y) || lineAt(y))
                continue;
            // The columns are scanned from left to right, so the first hit is the caption's left
            // edge. Column 2 may still show the side line and does not set it.
            if (captionLeft < 0 && x > 2)
                captionLeft = x;
            above = above || y < top;
            below = below || y > top;
        }
    }
    QVERIFY2(captionLeft >= 4 && captionLeft <= 16,
             qPrintable(QString("caption at %1").arg(captionLeft)));
    // Letters both above and below the top line mean that the caption is centred on it rather than
    // standing over or under it.
    QVERIFY(above && below);
    // One pixel in the face colour on the top line, within the caption's width, is enough to show
    // that the line stops for the text.
    bool broken = false;
    for (int x = captionLeft; x < captionLeft + captionWidth; ++x)
        broken = broken || !drawn(x, top);
    QVERIFY(broken);
}

void TestForm1::bitButtonKinds_data()
{
    // The window column tells which BitBtn1 is meant, since the main window and About each have
    // one.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("isCancel");
    QTest::addColumn<int>("modalResult");
    QTest::addColumn<int>("glyph");
    QTest::newRow("Query, bkOK") << "main"
                                 << "BitBtn1"
                                 << "查询" << true << false << int(mrOk)
                                 << int(QStyle::SP_DialogOkButton); // check mark
    QTest::newRow("Exit, bkCancel")
        << "main"
        << "BitBtn2"
        << "退出" << false << true << int(mrCancel) << int(QStyle::SP_DialogCancelButton); // cross
    QTest::newRow("Help, bkHelp") << "main"
                                  << "BitBtn3"
                                  << "帮助" << false << false << int(mrNone)
                                  << int(QStyle::SP_MessageBoxQuestion); // question mark
    QTest::newRow("About's OK, bkOK")
        << "about"
        << "BitBtn1"
        << "OK" << true << false << int(mrOk) << int(QStyle::SP_DialogOkButton);
}

void TestForm1::bitButtonKinds()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(bool, isDefault);
    QFETCH(bool, isCancel);
    QFETCH(int, modalResult);
    QFETCH(int, glyph);
    makeForm();
    TForm *form = m_form;
    // The cast relies on the data naming only bit buttons. For the About row the main window's
    // BitBtn1 is looked up first and then replaced.
    auto bitBtn = static_cast<TBitBtn *>(widgetNamed(button));
    if (window == "about") {
        form = m_about;
        bitBtn = m_about->BitBtn1;
    }
    QCOMPARE(bitBtn->text(), caption);
    QCOMPARE(bitBtn->isDefault(), isDefault);
    // The default button is a property of the button, but the cancel button is known to the form,
    // so the right form must be asked as well.
    QCOMPARE(form->cancelButton() == bitBtn, isCancel);
    QCOMPARE(bitBtn->modalResult(), modalResult);
    // Icons cannot be compared with each other, so both are rendered at the button's icon size and
    // the images are compared.
    const auto picture
        = [bitBtn](const QIcon &icon) { return icon.pixmap(bitBtn->iconSize()).toImage(); };
    const auto standard = [bitBtn](int which) {
        return bitBtn->style()->standardIcon(QStyle::StandardPixmap(which));
    };
    // Two null images are equal, so without this check a style with no such icon would let the
    // comparison below pass with nothing shown.
    QVERIFY(!picture(standard(glyph)).isNull());
    QCOMPARE(picture(bitBtn->icon()), picture(standard(glyph)));
    // No other kind's picture, nor the platform's help picture, a life ring.
    for (int other : {QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton,
                      QStyle::SP_MessageBoxQuestion, QStyle::SP_DialogHelpButton}) {
        if (other != glyph)
            QVERIFY(picture(bitBtn->icon()) != picture(standard(other)));
    }
}

// The error boxes (at the start, after a failed lookup), the delete question,
// the About window and the main window: one font, but for the About notice's
// own, one pixel larger.
void TestForm1::everyWindowUsesTheWindowFont()
{
    // With the file away, both the connection and the first listing fail, which gives the first
    // two boxes to look at.
    QFile::rename("winsys.dll", "moved.dll");
    // Must exist before makeForm, since those boxes come up while the window is being made.
    BoxAnswers answers(QMessageBox::Ok);
    makeForm();
    QFile::rename("moved.dll", "winsys.dll");
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    // The file is back and the lookup succeeds, so the count is still the two boxes from the
    // start.
    QCOMPARE(answers.boxes.size(), 2);
    // Closing the query and the connection makes the next lookup open the file again, and with the
    // file renamed that fails with the third box.
    m_form->ADOQuery1->Close(); // a lookup that fails
    m_form->ADOConnection1->Close();
    QFile::rename("winsys.dll", "moved.dll");
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    QFile::rename("moved.dll", "winsys.dll");
    QCOMPARE(answers.boxes.size(), 3);
    // An empty text with the contains box ticked matches all three rows, so the grid again has a
    // row that Ctrl+Delete can ask about.
    m_form->Edit1->clear();
    m_form->CheckBox1->setChecked(true);
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 3);
    // Cancel, so the question is recorded as the fourth box while the row stays.
    answers.setAnswer(QMessageBox::Cancel);
    m_form->DBGrid1->setFocus();
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers.boxes.size(), 4);
    QCOMPARE(answers.boxes[3].icon, QMessageBox::Question);
    QCOMPARE(answers.boxes[3].defaultButton, QMessageBox::Cancel); // safer than the platform's OK

    const QFontInfo font(windowFont());
    // QFontInfo describes the font really used after matching, not the one asked for. Comparing
    // that catches a widget whose requested family was replaced by another.
    const auto same = [&font](const QFont &other, int pixelSize) {
        const QFontInfo info(other);
        return info.family() == font.family() && info.pixelSize() == pixelSize && !info.bold()
            && !info.italic();
    };
    for (const BoxAnswers::Box &box : answers.boxes)
        QVERIFY2(same(box.font, 11), qPrintable(box.text + ": " + box.font.toString()));
    // The casts give both windows one type, which the list in the loop needs.
    for (TForm *window : {static_cast<TForm *>(m_form), static_cast<TForm *>(m_about)}) {
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            // RichEdit1 counts together with the widgets inside it, because they are found by
            // findChildren too and take their font from it.
            const bool notice
                = m_about->RichEdit1->isAncestorOf(widget) || widget == m_about->RichEdit1;
            QVERIFY2(same(widget->font(), notice ? 12 : 11), widget->metaObject()->className());
        }
    }
}

void TestForm1::keyboard_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clicked"); // the button clicked, or empty

    // Controls with no use of their own for Enter and Esc: plain Enter goes to Query and Esc to
    // Exit.
    const QStringList passOn = {"Edit1", "CheckBox1", "RadioButton1", "TreeView1"};
    for (const QString &focus : passOn) {
        QTest::addRow("%s Enter", qPrintable(focus))
            << focus << int(Qt::Key_Return) << 0 << "BitBtn1";
        // The keypad's Enter arrives as another key and with a modifier set, yet must work like
        // the main one. A test for "no modifiers at all" would miss it.
        QTest::addRow("%s keypad Enter", qPrintable(focus))
            << focus << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "BitBtn1";
        QTest::addRow("%s Esc", qPrintable(focus))
            << focus << int(Qt::Key_Escape) << 0 << "BitBtn2";
        // With Shift, Ctrl or Alt held nothing may be clicked. The modifier is printed in
        // hexadecimal to keep the row names apart, so Shift gives "Edit1 Enter with 2000000".
        for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
            QTest::addRow("%s Enter with %x", qPrintable(focus), modifier)
                << focus << int(Qt::Key_Return) << int(modifier) << "";
            QTest::addRow("%s Esc with %x", qPrintable(focus), modifier)
                << focus << int(Qt::Key_Escape) << int(modifier) << "";
        }
    }
    // A focused button takes Enter for itself instead of leaving it to Query, while Esc still
    // means Exit.
    for (const char *button : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
        QTest::addRow("%s Enter", button)
            << QString(button) << int(Qt::Key_Return) << 0 << QString(button);
        QTest::addRow("%s Esc", button) << QString(button) << int(Qt::Key_Escape) << 0 << "BitBtn2";
        QTest::addRow("%s Shift+Enter", button)
            << QString(button) << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "";
    }
    // The grid keeps Enter to open its cell editor but lets Esc through to Exit when no editor is
    // open.
    QTest::newRow("DBGrid1 Enter") << "DBGrid1" << int(Qt::Key_Return) << 0 << "";
    QTest::newRow("DBGrid1 Esc") << "DBGrid1" << int(Qt::Key_Escape) << 0 << "BitBtn2";
}

void TestForm1::keyboard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, clicked);

    makeForm();
    // Set up before any key is sent, so that it is ready when the Help rows bring About to the
    // front.
    whenActive(m_about, [this] { m_about->Close(); }); // Help opens it
    QWidget *target = widgetNamed(focus);
    target->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);

    // The spies are attached after the focus is set and before the key goes out, so they count
    // clicks caused by the key alone.
    QList<QSignalSpy *> spies;
    for (const char *button : {"BitBtn1", "BitBtn2", "BitBtn3"})
        spies << new QSignalSpy(static_cast<QPushButton *>(widgetNamed(button)),
                                &QPushButton::clicked);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // All three buttons are checked, not just the expected one. An empty name equals none of them,
    // so such a row demands three zeros, and a count of 2 fails as well as a count of 0.
    for (int i = 0; i < 3; ++i) {
        const QString button = QStringLiteral("BitBtn%1").arg(i + 1);
        QCOMPARE(spies[i]->count(), button == clicked ? 1 : 0);
    }
    qDeleteAll(spies);
    if (clicked == "BitBtn2")
        QVERIFY(!m_form->isVisible()); // Exit closed the window, without asking
    else
        QVERIFY(m_form->isVisible());
    if (focus == "DBGrid1" && key == Qt::Key_Return)
        QVERIFY(m_form->DBGrid1->cellEditor()); // the grid kept Enter and opened its editor
}

void TestForm1::tabOrder_data()
{
    // The tab stop in the group moves with the chosen button, so the order is tried with each of
    // the four chosen.
    QTest::addColumn<int>("chosen");
    for (int chosen = 1; chosen <= 4; ++chosen)
        QTest::addRow("RadioButton%d chosen", chosen) << chosen;
}

void TestForm1::tabOrder()
{
    QFETCH(int, chosen);
    makeForm();
    auto radio
        = static_cast<QRadioButton *>(widgetNamed(QStringLiteral("RadioButton%1").arg(chosen)));
    // Choosing the button makes it the group's one tab stop; Tab then passes over the other three.
    radio->setChecked(true);

    m_form->Edit1->setFocus(Qt::OtherFocusReason);
    // DBGrid1 stands twice at the end because the grid uses Tab to go to its next cell: the second
    // Tab must leave the focus where it is.
    const QList<QWidget *> forward
        = {m_form->CheckBox1, radio,           m_form->BitBtn1, m_form->BitBtn2,
           m_form->BitBtn3,   m_form->DBGrid1, m_form->DBGrid1};
    for (QWidget *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Backwards from the search box comes the tree and then the grid. The walk ends there, as the
    // grid keeps Shift+Tab too.
    m_form->Edit1->setFocus(Qt::OtherFocusReason);
    for (QWidget *expected :
         {static_cast<QWidget *>(m_form->TreeView1), static_cast<QWidget *>(m_form->DBGrid1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Entering the group from behind must also land on the chosen button, not on the last one.
    m_form->BitBtn1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), radio);
}

// Keys sent only to the window that has the focus, from start-up: to the
// search box, a lookup, the tree, the grid and back, no mouse anywhere.
void TestForm1::drivenByKeysAlone()
{
    makeForm();
    // Read from the file before the first key and compared at the end, to show that none of these
    // keys changed a stored row.
    const QList<QVariantList> rows = Fixture::select("winsys.dll", "select * from abcd");
    const auto focus = [] { return QApplication::focusWidget(); };
    // Sends the key to the window and leaves it to Qt to pass it to the focused control, as with a
    // real keyboard. A failed QVERIFY in here marks the test as failed but leaves only the lambda,
    // so the steps after it still run.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWindow *window = QGuiApplication::focusWindow();
        QVERIFY(window);
        QTest::keyClick(window, key, modifiers);
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QCOMPARE(focus(), m_form->DBGrid1);

    press(Qt::Key_Tab, ctrl); // out of the grid, to the tree
    QCOMPARE(focus(), m_form->TreeView1);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), m_form->Edit1);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), m_form->CheckBox1);
    press(Qt::Key_Space); // 模糊查询
    press(Qt::Key_Tab);
    QCOMPARE(focus(), m_form->RadioButton1);
    // The first Right moves from RadioButton1 to RadioButton2, the second to RadioButton3. Moving
    // also chooses the button, so no Space is needed.
    press(Qt::Key_Right);
    press(Qt::Key_Right); // 邮政编码
    QCOMPARE(focus(), m_form->RadioButton3);
    // One step back leaves the whole group for the check box, the next reaches the search box.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), m_form->Edit1);
    for (Qt::Key digit : {Qt::Key_3, Qt::Key_1, Qt::Key_0})
        press(digit);
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("310"));
    press(Qt::Key_Return);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 2); // 杭州市 and 西湖区
    QCOMPARE(m_form->ADOQuery1->displayText(1, 0), QStringLiteral("西湖区"));
    QCOMPARE(focus(), m_form->Edit1);

    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), m_form->TreeView1);
    press(Qt::Key_Down);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 2); // arrows in the tree look nothing up
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), m_form->DBGrid1);
    press(Qt::Key_Down);
    press(Qt::Key_Tab); // Tab keeps its meaning in the grid
    QCOMPARE(focus(), m_form->DBGrid1);
    // Down went from row 0 to row 1 and Tab from column 0 to column 1 of the new result.
    QCOMPARE(m_form->DBGrid1->currentIndex(), m_form->DBGrid1->model()->index(1, 1));

    press(Qt::Key_Backtab, ctrlShift); // out of the grid backwards, to Help
    QCOMPARE(focus(), m_form->BitBtn3);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), m_form->DBGrid1);
    // Ctrl+Tab leaves the grid for the tree, and the plain Tab then goes on to the search box.
    press(Qt::Key_Tab, ctrl);
    press(Qt::Key_Tab);
    QCOMPARE(focus(), m_form->Edit1); // back in the search box
    // Arriving by Tab selects the old text, so the next typing would replace it.
    QCOMPARE(m_form->Edit1->selectedText(), QStringLiteral("310"));
    QCOMPARE(Fixture::select("winsys.dll", "select * from abcd"), rows);
    QVERIFY(m_form->isVisible());
}

void TestForm1::arrowKeysChooseTheNextField()
{
    makeForm();
    m_form->RadioButton1->setFocus(Qt::TabFocusReason);
    // Right and Down go forward, Left and Up back, and both ways wrap: from RadioButton4 Right
    // leads to RadioButton1, and Left from there returns to RadioButton4.
    const QList<QPair<Qt::Key, QRadioButton *>> steps
        = {{Qt::Key_Right, m_form->RadioButton2}, {Qt::Key_Down, m_form->RadioButton3},
           {Qt::Key_Right, m_form->RadioButton4}, {Qt::Key_Right, m_form->RadioButton1},
           {Qt::Key_Left, m_form->RadioButton4},  {Qt::Key_Up, m_form->RadioButton3}};
    for (const auto &[key, expected] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(QApplication::focusWidget(), expected);
        QVERIFY(expected->isChecked());
        // The button reached becomes the group's tab stop, and the one left falls back to click
        // focus. Exactly one must accept Tab, or Tab would stop several times in the group or skip
        // it.
        QCOMPARE(expected->focusPolicy(), Qt::StrongFocus);
    }
    QCOMPARE(m_form->RadioButton1->focusPolicy(), Qt::ClickFocus); // no tab stop
}

void TestForm1::clickOnAFieldTakesTheFocus_data()
{
    QTest::addColumn<int>("clicked");
    for (int clicked = 1; clicked <= 4; ++clicked)
        QTest::addRow("RadioButton%d", clicked) << clicked;
}

// Typing in the grid leaves its row in edit mode and its editor open; a click
// on a field must take the keys away from both.
void TestForm1::clickOnAFieldTakesTheFocus()
{
    QFETCH(int, clicked);
    makeForm();
    const QList<QRadioButton *> group
        = {m_form->RadioButton1, m_form->RadioButton2, m_form->RadioButton3, m_form->RadioButton4};
    // The widget that typed keys go to. It is asked anew before each key, since the keys
    // themselves move the focus.
    const auto typed = [] { return QApplication::focusWidget(); };
    // Ordered by rowid so that the readings before and after can be compared row by row.
    const QString rows = "select * from abcd order by rowid";
    const QList<QVariantList> before = Fixture::select("winsys.dll", rows);
    // Typing over the first cell opens the editor and leaves an unsaved change, the state in which
    // the grid would hold on to the keys.
    QTest::keyClick(typed(), Qt::Key_X);
    QVERIFY(m_form->DBGrid1->cellEditor());

    // The data count from 1 and the list from 0.
    QRadioButton *button = group[clicked - 1];
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QCOMPARE(typed(), button);

    // For button 1 this is group[1], the second; for button 4 it is group[0], the first.
    QRadioButton *next = group[clicked % 4]; // wrapping after the last
    QTest::keyClick(typed(), Qt::Key_Right);
    QCOMPARE(typed(), next);
    QVERIFY(next->isChecked());
    // Down goes one past next, Up returns to next, and Left returns to the clicked button. For
    // button 4 the path is 1, 2, 1, 4.
    QTest::keyClick(typed(), Qt::Key_Down);
    QTest::keyClick(typed(), Qt::Key_Up);
    QTest::keyClick(typed(), Qt::Key_Left);
    QCOMPARE(typed(), button);
    QVERIFY(button->isChecked());
    // However the choice was made, by click or by arrows, only the chosen button may be a tab
    // stop.
    for (QRadioButton *other : group)
        QCOMPARE(bool(other->focusPolicy() & Qt::TabFocus), other == button);
    // Had an arrow key gone to the grid, its current cell would have left the first row and
    // column.
    QCOMPARE(m_form->DBGrid1->currentIndex(), m_form->DBGrid1->model()->index(0, 0));

    // A text of the chosen field's column finds its rows; in any other
    // column it would find none.
    const QStringList texts = {"西湖区", "浙江", "100000", "010"};
    const QList<QStringList> found = {{"西湖区"}, {"杭州市", "西湖区"}, {"北京市"}, {"北京市"}};
    m_form->Edit1->setText(texts[clicked - 1]);
    QSignalSpy query(m_form->BitBtn1, &QPushButton::clicked);
    BoxAnswers answers(QMessageBox::Discard); // asked about the typed row: 不保存
    // Enter on the radio button presses Query. Because of the typed row the question comes first,
    // and the answer set above lets the lookup go on.
    QTest::keyClick(typed(), Qt::Key_Return);
    QCOMPARE(query.count(), 1);
    QCOMPARE(answers.boxes.size(), 1);
    QStringList listed;
    for (int row = 0; row < m_form->ADOQuery1->recordCount(); ++row)
        listed << m_form->ADOQuery1->displayText(row, 0);
    QCOMPARE(listed, found[clicked - 1]);
    // The lookup dropped the typed row unwritten, and no arrow key reached the grid.
    QCOMPARE(Fixture::select("winsys.dll", rows), before);
}

void TestForm1::queryDecisionOrder_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<QStringList>("found"); // 地区名称 of the rows listed
    // The entry at place n names the row whose column n is exactly q'1; the list below names the
    // row whose column n merely contains it. For button 3 the exact search must find 丙, and the
    // contains search 丙 and 庚.
    const QStringList exact = {"q'1", "乙", "丙", "丁"};
    const QStringList within = {"戊q'1z", "己", "庚", "辛"};
    for (int chosen = 1; chosen <= 4; ++chosen) {
        QTest::addRow("RadioButton%d exact", chosen)
            << chosen << false << QStringList{exact[chosen - 1]};
        QTest::addRow("RadioButton%d contains", chosen)
            << chosen << true << QStringList{exact[chosen - 1], within[chosen - 1]};
    }
}

// The chosen field and the check box decide which rows come: each row below
// holds the typed text, whole or within, in one column only.
void TestForm1::queryDecisionOrder()
{
    QFETCH(int, chosen);
    QFETCH(bool, contains);
    QFETCH(QStringList, found);
    // Replaces the usual rows before the window opens. The quote in the text is there on purpose:
    // put unescaped into an SQL string it would end the string early, so the rows are found only
    // if it is treated as part of the text.
    Fixture::makeCodeDatabase("winsys.dll",
                              {
                                  {"q'1", "省甲", "p", "a"},
                                  {"乙", "q'1", "p", "a"},
                                  {"丙", "省丙", "q'1", "a"},
                                  {"丁", "省丁", "p", "q'1"},
                                  {"戊q'1z", "省戊", "p", "a"},
                                  {"己", "省q'1己", "p", "a"},
                                  {"庚", "省庚", "pq'1", "a"},
                                  {"辛", "省辛", "p", "aq'1"},
                              });
    makeForm();
    static_cast<QRadioButton *>(widgetNamed(QStringLiteral("RadioButton%1").arg(chosen)))
        ->setChecked(true);
    m_form->CheckBox1->setChecked(contains);
    const QString typed = QStringLiteral("q'1");
    m_form->Edit1->setText(typed);

    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    // The names are collected in the order listed, so an extra row, a missing row or another order
    // all fail.
    QStringList listed;
    for (int row = 0; row < m_form->ADOQuery1->recordCount(); ++row)
        listed << m_form->ADOQuery1->displayText(row, 0);
    QCOMPARE(listed, found);
}

void TestForm1::enterInTheSearchBoxRunsTheQuery()
{
    makeForm();
    QTest::mouseClick(m_form->Edit1, Qt::LeftButton);
    QVERIFY(m_form->BitBtn1->isDefault()); // a click in the box keeps Query the default
    // Chinese text comes from an input method as a committed string, not as single key presses, so
    // the event is sent in that form.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("浙江"));
    m_form->RadioButton2->setChecked(true);
    QCoreApplication::sendEvent(m_form->Edit1, &typed);
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("浙江"));
    QTest::keyClick(m_form->Edit1, Qt::Key_Return);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 2);
    QCOMPARE(m_form->ADOQuery1->displayText(0, 0), QStringLiteral("杭州市"));
    // The grid's model must show the new result as well, not just the query behind it.
    QCOMPARE(m_form->DBGrid1->model()->rowCount(), 2);
}

void TestForm1::searchBoxSelectsItsTextOnKeyboardEntry()
{
    makeForm();
    m_form->Edit1->setText("北京");
    // The focus is moved away first so that the box is entered by a real Tab key, which is what
    // should select the text.
    m_form->TreeView1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_form->TreeView1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_form->Edit1);
    QCOMPARE(m_form->Edit1->selectedText(), QStringLiteral("北京"));

    // The selection from the first half is cleared, since it could otherwise still be there and
    // hide what the click does.
    m_form->Edit1->deselect();
    m_form->DBGrid1->setFocus(Qt::OtherFocusReason);
    // A click near the left edge places the cursor and must not select the text as Tab does.
    QTest::mouseClick(m_form->Edit1, Qt::LeftButton, {}, QPoint(2, 5));
    QVERIFY(m_form->Edit1->selectedText().isEmpty());
}

void TestForm1::startWithABadDatabase_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << "文件不存在";
    // 8192 bytes of x: the file exists and opens, but its content is refused.
    QTest::newRow("not a database") << QByteArray(8192, 'x') << "not a database";
}

void TestForm1::startWithABadDatabase()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Both rows start by removing the usual file; with empty content it is simply not written
    // again.
    QFile::remove("winsys.dll");
    if (!content.isEmpty()) {
        QFile file("winsys.dll");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    {
        // Limited to this block, which covers the start of the window. The lookup at the end is
        // expected to succeed and needs no answers.
        BoxAnswers answers;
        makeForm();
        QCOMPARE(answers.boxes.size(), 2); // one for the connection, one for the listing
        for (const BoxAnswers::Box &box : answers.boxes) {
            QVERIFY2(box.text.contains(message), qPrintable(box.text));
            QCOMPARE(box.title, QCoreApplication::applicationName());
            QCOMPARE(box.icon, QMessageBox::Critical);
        }
    }
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->ADOQuery1->Active());
    // A closed result still gives the grid one empty cell with an empty heading, so the row count
    // alone does not tell whether anything was found.
    QCOMPARE(m_form->DBGrid1->model()->rowCount(), 1);
    QCOMPARE(m_form->DBGrid1->model()->columnCount(), 1);
    QCOMPARE(m_form->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QString());

    // Keys on the closed result change nothing.
    m_form->DBGrid1->setFocus();
    QTest::keyClicks(m_form->DBGrid1, "x");
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Down);
    QVERIFY(!m_form->DBGrid1->cellEditor());

    // A good file is put in place while the window stays open. The next lookup has to connect
    // again by itself, without a restart.
    Fixture::makeCodeDatabase("winsys.dll", {{"北京市", "北京", "100000", "010"}});
    m_form->Edit1->setText("北京市");
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    QVERIFY(m_form->ADOQuery1->Active());
    QCOMPARE(m_form->DBGrid1->model()->data(m_form->DBGrid1->model()->index(0, 3)).toString(),
             QStringLiteral("010"));
}

void TestForm1::failedQueryIsShownAndTheNextOneWorks()
{
    makeForm();
    // Closing both makes the lookup open the file again, which the rename then prevents.
    m_form->ADOQuery1->Close();
    m_form->ADOConnection1->Close(); // as when the file's drive goes away
    QFile::rename("winsys.dll", "moved.dll");
    BoxAnswers answers;
    m_form->Edit1->setText("北京市");
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    QCOMPARE(answers.boxes.size(), 1);
    QVERIFY(!m_form->ADOQuery1->Active());
    QCOMPARE(m_form->DBGrid1->model()->rowCount(), 1);
    QVERIFY(m_form->isVisible());

    QFile::rename("moved.dll", "winsys.dll");
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    // Still the one box from before: the second lookup reconnects without a message and finds the
    // row.
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(m_form->ADOQuery1->recordCount(), 1);
}

void TestForm1::typedChangesAskBeforeTheyAreDropped_data()
{
    // Steps separated by a comma and a space, which the test splits and sends one after the other.
    // "x" types over the cell and "Ctrl+Tab" leaves the grid for the tree.
    QTest::addColumn<QString>("typing"); // what is typed over 北京市 and how it is left
    QTest::addColumn<QString>("way");    // what would drop the row
    QTest::addColumn<int>("answer");     // the button clicked, or 0 where nothing may ask
    QTest::addColumn<QString>("stored"); // 地区名称 of the first row in the file afterwards

    const QStringList ways = {"Esc", "退出", "close box", "Enter", "province"};
    const QList<QPair<QMessageBox::StandardButton, const char *>> answers
        = {{QMessageBox::Save, "保存"},
           {QMessageBox::Discard, "不保存"},
           {QMessageBox::Cancel, "取消"}};
    // Five ways times three answers give 15 rows. The file holds x afterwards only for 保存; the
    // other two leave 北京市 there.
    for (const QString &way : ways) {
        for (const auto &[answer, caption] : answers) {
            QTest::addRow("%s, %s", qPrintable(way), caption)
                << "x, Ctrl+Tab" << way << int(answer)
                << (answer == QMessageBox::Save ? "x" : "北京市");
        }
    }
    // With the editor still open, as a click on 退出 or the close box finds it.
    QTest::newRow("editor open, 退出, 保存") << "x"
                                             << "退出" << int(QMessageBox::Save) << "x";
    QTest::newRow("editor open, close box, 取消")
        << "x"
        << "close box" << int(QMessageBox::Cancel) << "北京市";
    // No typed change left in the row: everything goes on as before, unasked.
    for (const QString &way : ways) {
        // The two Esc come while the keyboard is still in the grid, where they take back the
        // typing. Sent from the tree, Esc would mean Exit.
        QTest::addRow("typing taken back, %s", qPrintable(way))
            << "x, Esc, Esc, Ctrl+Tab" << way << 0 << "北京市";
        QTest::addRow("nothing typed, %s", qPrintable(way)) << "Ctrl+Tab" << way << 0 << "北京市";
    }
}

// Typed into a cell and left unsaved, a row is not dropped by a lookup or the
// end of the program without asking: 保存 writes it and goes on, 不保存 drops
// it and goes on, 取消 stays with the row as typed.
void TestForm1::typedChangesAskBeforeTheyAreDropped()
{
    QFETCH(QString, typing);
    QFETCH(QString, way);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    // With answer 0 no box is expected, and Ok merely fills the argument. Should a box come up all
    // the same, the check on answers.texts() reports it.
    BoxAnswers answers(answer ? QMessageBox::StandardButton(answer) : QMessageBox::Ok);
    makeForm();
    // Prepared for the Enter way. The field and the text match what a click on the province 浙江
    // looks up, so both lookups are expected to list 2 rows.
    m_form->RadioButton2->setChecked(true);
    m_form->Edit1->setText("浙江");
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
    };
    for (const QString &step : typing.split(", ")) {
        if (step == "x")
            press(Qt::Key_X);
        else if (step == "Esc")
            press(Qt::Key_Escape);
        else if (step == "Ctrl+Tab")
            press(Qt::Key_Tab, Qt::ControlModifier);
    }
    // Leaving the grid closes the editor; only the rows without Ctrl+Tab arrive here with it still
    // open.
    const bool editorOpen = !typing.contains("Ctrl+Tab");
    QCOMPARE(bool(m_form->DBGrid1->cellEditor()), editorOpen);
    // Kept to show later that 取消 left the status text alone.
    const QString status = m_form->status()->currentMessage();

    // The key that asks goes to the focused control: sent through the window,
    // its release would come while the question holds the window inactive.
    const bool lookup = way == "Enter" || way == "province";
    if (way == "Esc") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // the tree does not keep it
    } else if (way == "退出") {
        QTest::mouseClick(m_form->BitBtn2, Qt::LeftButton);
    } else if (way == "close box") {
        m_form->close();
    } else if (way == "Enter") {
        press(Qt::Key_Tab); // from the tree to the search box
        QCOMPARE(QApplication::focusWidget(), m_form->Edit1);
        QTest::keyClick(m_form->Edit1, Qt::Key_Return);
    } else {
        QTreeWidgetItem *node = m_form->TreeView1->findItems("浙江", Qt::MatchExactly).value(0);
        QVERIFY(node);
        // The item must be scrolled into view first, or its rectangle lies outside the visible
        // part and the click misses it.
        m_form->TreeView1->scrollToItem(node);
        // Clicks go to the viewport, which is the widget that receives the mouse, and its
        // coordinates are the ones labelRect is used with.
        QTest::mouseClick(m_form->TreeView1->viewport(), Qt::LeftButton, {},
                          m_form->TreeView1->labelRect(node).center());
    }

    if (answer) {
        QCOMPARE(answers.boxes.size(), 1);
        const BoxAnswers::Box &box = answers.boxes.first();
        QCOMPARE(box.icon, QMessageBox::Question);
        QVERIFY2(box.text.contains("保存"), qPrintable(box.text));
        QCOMPARE(box.defaultButton, QMessageBox::Save);
        QStringList buttons = box.buttons;
        // The order of buttons in a message box depends on the platform, so both lists are sorted
        // before they are compared.
        buttons.sort();
        QStringList expected = {"保存", "不保存", "取消"};
        expected.sort();
        QCOMPARE(buttons, expected);
    } else {
        QCOMPARE(answers.texts(), QStringList());
    }
    // Read from the file, because the window's result shows x for a row that is typed but not
    // saved.
    QCOMPARE(Fixture::select("winsys.dll", "select 地区名称 from abcd order by rowid limit 1"),
             (QList<QVariantList>{{stored}}));

    // Answer 0 counts as gone on too: where nothing was asked, nothing may hold the action back.
    const bool goneOn = answer != QMessageBox::Cancel;
    if (lookup) {
        // 2 rows are the provinces's matches, 3 the full listing that 取消 keeps.
        QCOMPARE(m_form->ADOQuery1->recordCount(), goneOn ? 2 : 3);
        QCOMPARE(m_form->status()->currentMessage(), goneOn ? QStringLiteral("找到 2 行") : status);
    } else {
        // The ways that are not lookups all close the window, so it is visible exactly when the
        // answer was 取消.
        QCOMPARE(m_form->isVisible(), !goneOn);
    }
    if (!goneOn) {
        // The row as typed, still unsaved, and the focus back where it was.
        QCOMPARE(m_form->ADOQuery1->state(), DataSetState::Edit);
        QCOMPARE(m_form->ADOQuery1->editText(0, 0), QStringLiteral("x"));
        // The window becomes active again through events that arrive after the question has
        // closed, so these two checks wait for it.
        QTRY_VERIFY(m_form->isActiveWindow());
        QTRY_VERIFY(QApplication::focusWidget());
    }
}

void TestForm1::failedSaveKeepsTheRowAndTheWindow_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Enter") << "Enter";
}

// Another program changed the row meanwhile, so 保存 is refused: the refusal
// is shown and the row, the result and the window stay.
void TestForm1::failedSaveKeepsTheRowAndTheWindow()
{
    QFETCH(QString, way);
    BoxAnswers answers;
    // 保存 is meant for the question alone; the refusal that follows is an error box and gets the
    // usual answer.
    answers.setNextAnswers({QMessageBox::Save});
    makeForm();
    // Entered ahead for the Enter row. As an exact name it finds one row, which tells a lookup
    // that ran from the three rows still listed.
    m_form->Edit1->setText("西湖区");
    QTest::keyClick(m_form->DBGrid1, Qt::Key_X);
    QTest::keyClick(m_form->DBGrid1, Qt::Key_Tab, Qt::ControlModifier);
    // Written straight to the file after the row was typed. A different column from the typed one
    // is changed, and the save must be refused even so.
    Fixture::exec("winsys.dll", "update abcd set 邮政编码 = '100001' where 地区名称 = '北京市'");
    m_form->Edit1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_form->Edit1, way == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
    QCOMPARE(answers.boxes.size(), 2); // the question, then the refusal
    QCOMPARE(answers.boxes[1].icon, QMessageBox::Critical);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->ADOQuery1->recordCount(), 3);
    QCOMPARE(m_form->ADOQuery1->state(), DataSetState::Edit);
    QCOMPARE(m_form->ADOQuery1->editText(0, 0), QStringLiteral("x"));
    // The refused save must not have written part of the row: the old name is still in the file.
    QCOMPARE(Fixture::select("winsys.dll", "select 地区名称 from abcd order by rowid limit 1"),
             (QList<QVariantList>{{"北京市"}}));

    // 不保存 then goes on as before.
    answers.setNextAnswers({QMessageBox::Discard});
    QTest::keyClick(m_form->Edit1, way == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
    QCOMPARE(answers.boxes.size(), 3);
    if (way == "Esc")
        QVERIFY(!m_form->isVisible());
    else
        QCOMPARE(m_form->ADOQuery1->recordCount(), 1);
}

void TestForm1::overLongContainsTextLeavesTheGrid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<bool>("refused");
    // SQLite takes a LIKE pattern of 50,000 bytes, the two % included; a
    // Chinese character is three of them. (The search box holds 32,767
    // characters.)
    const QString most(16666, QChar(0x5FB7)); // 德, 49,998 bytes
    QTest::newRow("49,998 bytes") << most << true << false;
    // One more byte gives 49,999 + 2 = 50,001, just over the limit. The next row adds a whole
    // three-byte character instead.
    QTest::newRow("49,999 bytes") << most + 'x' << true << true;
    QTest::newRow("50,001 bytes") << most + QChar(0x5FB7) << true << true;
    // An exact search builds no LIKE pattern, so the limit does not apply even though the text is
    // longer.
    QTest::newRow("exact, 60,000 bytes") << QString(20000, QChar(0x5FB7)) << false << false;
}

// A 模糊查询 text longer than the engine takes is refused in the window's
// words before anything is looked up: the grid and the status stay.
void TestForm1::overLongContainsTextLeavesTheGrid()
{
    QFETCH(QString, text);
    QFETCH(bool, contains);
    QFETCH(bool, refused);
    BoxAnswers answers;
    makeForm();
    const QString status = m_form->status()->currentMessage();
    QCOMPARE(status, QStringLiteral("找到 3 行"));
    m_form->CheckBox1->setChecked(contains);
    m_form->Edit1->setText(text);
    // Makes sure that the box did not cut the text short; a shortened one would pass under the
    // limit and test nothing.
    QCOMPARE(m_form->Edit1->text().size(), text.size());
    QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
    if (refused) {
        QCOMPARE(answers.boxes.size(), 1);
        const QString message = answers.boxes[0].text;
        // The message has to give the limit both in bytes and in Chinese characters: 49998 / 3 =
        // 16666.
        QVERIFY2(message.contains("太长") && message.contains("49998") && message.contains("16666"),
                 qPrintable(message));
        QCOMPARE(m_form->ADOQuery1->recordCount(), 3);
        QCOMPARE(m_form->DBGrid1->model()->rowCount(), 3);
        QCOMPARE(m_form->status()->currentMessage(), status);
    } else {
        // An accepted text runs as a normal lookup. It matches no row, so the result is open and
        // empty, and the status says so.
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY(m_form->ADOQuery1->Active());
        QCOMPARE(m_form->ADOQuery1->recordCount(), 0);
        QCOMPARE(m_form->status()->currentMessage(), QStringLiteral("找到 0 行"));
    }
}

void TestForm1::toolkitTextsFollowTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Chinese, China") << "zh_CN"
                                    << "确定"
                                    << "取消";
    QTest::newRow("Chinese, Taiwan") << "zh_TW"
                                     << "確定"
                                     << "取消";
    QTest::newRow("English") << "en_US"
                             << "OK"
                             << "Cancel";
}

// The buttons of the program's message boxes (errors, the delete question).
void TestForm1::toolkitTextsFollowTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    // Installed before the box is made, since the buttons get their captions at that point. The
    // pointer owns the translator, and deleting it also removes it from the application, so the
    // next row starts without it.
    std::unique_ptr<QTranslator> translator(installToolkitTranslation(QLocale(locale)));
    // English needs no translation, so a null pointer is accepted there. For the other rows this
    // check tells a missing translation package from a wrong caption.
    if (ok != "OK")
        QVERIFY2(translator, "no Qt translations for the locale: qt6-translations-l10n?");
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), ok);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), cancel);
}

// Which control has the keyboard focus shows at once: the grid and the tree
// are framed as a focused field is, and the grid's current cell is
// highlighted only while the keyboard is in the grid (grey otherwise).
void TestForm1::keyboardFocusIsSeenAtOnce()
{
    makeForm();
    TDBGrid *grid = m_form->DBGrid1;
    TTreeView *tree = m_form->TreeView1;
    QCOMPARE(QApplication::focusWidget(), grid);
    // The pixel checks below depend on these colours. The highlight without focus must differ from
    // the one with focus, and also from the plain cell background, or the current cell could not
    // be made out.
    QVERIFY(grid->palette().color(QPalette::Inactive, QPalette::Highlight)
            != grid->palette().color(QPalette::Active, QPalette::Highlight));
    QVERIFY(grid->palette().color(QPalette::Inactive, QPalette::Highlight)
            != grid->palette().color(QPalette::Active, QPalette::Base));

    // The cell's colour at its left edge, clear of its text; the frame's
    // colour halfway along its top edge.
    const auto cell = [grid] {
        const QRect rect = grid->visualRect(grid->currentIndex());
        return grid->viewport()->grab(rect).toImage().pixelColor(2, rect.height() / 2);
    };
    const auto frame = [](QWidget *control) {
        return control->grab().toImage().pixelColor(control->width() / 2, 0);
    };
    // The three samples are taken while the grid has the focus: a focused cell, a focused frame
    // and, from the tree, an unfocused frame. The later checks compare against them, so nothing
    // may move the focus in between.
    const QColor focusedCell = cell();
    const QColor focusedGridFrame = frame(grid);
    const QColor treeFrame = frame(tree);
    QVERIFY(FocusFrame::shown(grid));
    QVERIFY(!FocusFrame::shown(tree));

    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), tree);
    QVERIFY(FocusFrame::shown(tree));
    QVERIFY(!FocusFrame::shown(grid));
    QVERIFY2(cell() != focusedCell, qPrintable(cell().name()));
    // Compared as rgb values, because two QColor objects can differ in alpha or in how they store
    // the same visible colour.
    QCOMPARE(cell().rgb(), grid->palette().color(QPalette::Inactive, QPalette::Highlight).rgb());
    QVERIFY(frame(grid) != focusedGridFrame);
    QCOMPARE(frame(grid), treeFrame); // the frame of a control without the focus
    QVERIFY(frame(tree) != treeFrame);
    // The frames have changed places: the tree now looks as the grid did, and the grid as the tree
    // did.
    QCOMPARE(frame(tree), focusedGridFrame);

    // Typing in a cell keeps the grid framed.
    tree->setFocus(Qt::OtherFocusReason);
    // The grid is left and entered again, then typed in. The keyboard focus is now in the editor
    // inside the grid and no longer on the grid itself, so a frame that followed the grid's own
    // focus alone would vanish here.
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_X);
    QVERIFY(grid->cellEditor() && grid->cellEditor()->hasFocus());
    QVERIFY(FocusFrame::shown(grid));
    QCOMPARE(frame(grid), focusedGridFrame);
}

// Supplies main, with a QApplication and the run over the test slots. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"

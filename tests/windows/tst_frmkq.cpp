/*
 * Drives the About window from the main window's Help button and checks its text, first focus,
 * keys, ways of closing and hold on input. Most tests go through showAbout, whose callback runs
 * while the click on Help is still being handled. Checks on the open window therefore belong in
 * the lambda, and checks on what closing leaves behind follow the call. Qt Test runs init and
 * cleanup around each test and each data row.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "bitbtn.h"
#include "edit.h"
#include "gui.h"
#include "programwindows.h"
#include "richedit.h"

#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

// The About window as the Help button shows it.
class TestFrmkq : public QObject, private ProgramWindows
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeNoticeIsInView();
    void firstShowingAndKeys();
    void closingWays_data();
    void closingWays();
    void laterShowingsKeepPlaceAndFocus();
    void mainWindowTakesNoInputMeanwhile();

private:
    // Clicks Help and runs the action inside the modal showing.
    void showAbout(std::function<void()> whileShown);
};

void TestFrmkq::init()
{
    // One row is enough, as no test here looks at a query's result.
    makeFolder({{"北京市", "北京", "100000", "010"}});
    makeForm();
}

void TestFrmkq::cleanup()
{
    removeAll();
}

// The callback is registered before the click, because the click returns only once the window has
// closed again.
void TestFrmkq::showAbout(std::function<void()> whileShown)
{
    bool ran = false;
    whenActive(m_about, [&] {
        ran = true;
        QCOMPARE(QApplication::activeModalWidget(), m_about);
        // A failed QVERIFY or QCOMPARE returns only from the lambda it stands in, so control comes
        // back here and the window can still be closed.
        whileShown();
        if (m_about->isVisible())
            m_about->Close(); // a failed check must not leave the window open
    });
    m_form->BitBtn3->setFocus();
    QTest::mouseClick(m_form->BitBtn3, Qt::LeftButton);
    // Without this, checks that never ran would count as passed.
    QVERIFY(ran);
    QVERIFY(!m_about->isVisible());
}

// The 23 lines, the last two empty, are all in view without scrolling: the
// box has no scroll bars.
void TestFrmkq::wholeNoticeIsInView()
{
    // Text ending in two newlines splits into two empty last parts: "a\n\n" gives 3. The size is
    // compared first, as indexes 21 and 22 need 23 parts.
    const QStringList lines = m_about->RichEdit1->toPlainText().split('\n');
    QCOMPARE(lines.size(), 23);
    QVERIFY(lines[21].isEmpty() && lines[22].isEmpty());
    m_about->show();
    QVERIFY(m_about->RichEdit1->document()->size().height()
            <= m_about->RichEdit1->viewport()->height());
    // A hidden scroll bar still has a range; a maximum of 0 means there is nothing to scroll to.
    QCOMPARE(m_about->RichEdit1->verticalScrollBar()->maximum(), 0);
    m_about->hide();
}

void TestFrmkq::firstShowingAndKeys()
{
    showAbout([this] {
        // Under Wine the frame is drawn by the X window manager, which places
        // the window where it likes.
        if (!runsUnderWine()) {
            const QRect screen = m_about->screen()->availableGeometry();
            // The 2 pixels allow for rounding, as QRect::center() works in whole pixels.
            QVERIFY(qAbs(m_about->frameGeometry().center().x() - screen.center().x()) <= 2);
            QVERIFY(qAbs(m_about->frameGeometry().center().y() - screen.center().y()) <= 2);
        }
        QCOMPARE(QApplication::focusWidget(), m_about->RichEdit1);
        const QString text = m_about->RichEdit1->toPlainText();
        // None of these keys may close the window or change the text.
        for (Qt::Key key :
             {Qt::Key_Escape, Qt::Key_Return, Qt::Key_A, Qt::Key_Delete, Qt::Key_Backspace})
            QTest::keyClick(m_about->RichEdit1, key);
        QCOMPARE(m_about->RichEdit1->toPlainText(), text);
        QVERIFY(m_about->isVisible());
        QTest::keyClick(m_about->RichEdit1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_about->BitBtn1);
        QTest::keyClick(m_about->BitBtn1, Qt::Key_Escape);
        QVERIFY(m_about->isVisible());
        QTest::keyClick(m_about->BitBtn1, Qt::Key_Return);
    });
    // The result is mrCancel although Return on BitBtn1 closed the window.
    QCOMPARE(m_about->modalResult(), int(mrCancel));
    // Retried, since focus returns only when the main window is active again.
    QTRY_COMPARE(QApplication::focusWidget(), m_form->BitBtn3);
}

void TestFrmkq::closingWays_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("OK clicked") << "click";
    QTest::newRow("Space on OK") << "space";
    QTest::newRow("close box") << "close";
    QTest::newRow("Alt+F4") << "altf4";
}

void TestFrmkq::closingWays()
{
    QFETCH(QString, way);
    showAbout([this, way] {
        if (way == "click") {
            QTest::mouseClick(m_about->BitBtn1, Qt::LeftButton);
        } else if (way == "space") {
            m_about->BitBtn1->setFocus();
            QTest::keyClick(m_about->BitBtn1, Qt::Key_Space);
        } else {
            // Alt+F4 and the close box both ask the window to close.
            m_about->close();
        }
    });
    QVERIFY(!m_about->isVisible());
    QTRY_VERIFY(m_form->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), m_form->BitBtn3);
}

void TestFrmkq::laterShowingsKeepPlaceAndFocus()
{
    QPoint moved;
    showAbout([this, &moved] {
        // The shift makes a window that was centred again show up as a failure.
        moved = m_about->pos() + QPoint(40, 30);
        m_about->move(moved);
        QTest::mouseClick(m_about->BitBtn1, Qt::LeftButton);
    });
    showAbout([this, moved] {
        QCOMPARE(m_about->pos(), moved);
        // The first showing starts in RichEdit1; this one keeps the button used last.
        QCOMPARE(QApplication::focusWidget(), m_about->BitBtn1);
        QTest::keyClick(m_about->BitBtn1, Qt::Key_Return); // closes at once
        QVERIFY(!m_about->isVisible());
    });
}

void TestFrmkq::mainWindowTakesNoInputMeanwhile()
{
    QSignalSpy query(m_form->BitBtn1, &QPushButton::clicked);
    const QString before = m_form->Edit1->text();
    showAbout([this] {
        // Events sent to the QWindow pass through Qt's modal blocking; QTest's widget overloads
        // would deliver them straight to the widget.
        QWindow *window = m_form->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {},
                          m_form->BitBtn1->mapTo(m_form, QPoint(10, 10)));
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_X);
        QVERIFY(m_about->isVisible());
    });
    QCOMPARE(query.count(), 0);
    QCOMPARE(m_form->Edit1->text(), before);
}

QTEST_MAIN(TestFrmkq)
#include "tst_frmkq.moc"

/*
 * Sets up and tears down what a window test needs. makeFolder creates the database folder,
 * makeForm the windows, and removeAll undoes both.
 */
#include "programwindows.h"

#include "Unit1.h"
#include "Unit2.h"

#include <QTest>

ProgramWindows::~ProgramWindows()
{
    removeAll();
}

QList<QVariantList> ProgramWindows::threeRows()
{
    return {
        {"北京市", "北京", "100000", "010"},
        {"杭州市", "浙江", "310000", "0571"},
        {"西湖区", "浙江", "310013", "0571"},
    };
}

void ProgramWindows::makeFolder(const QList<QVariantList> &rows)
{
    m_dir = new Fixture::TemporaryCurrentDirectory;
    // The relative name lands in the new folder because the line above made it current.
    Fixture::makeCodeDatabase("winsys.dll", rows);
}

void ProgramWindows::makeForm()
{
    m_form = new TForm1;
    m_about = new Tfrmkq;
    m_form->setAboutWindow(m_about);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

void ProgramWindows::removeAll()
{
    delete m_form;
    delete m_about;
    delete m_dir;
    // Cleared so that a second call, such as the destructor's after a test's cleanup, deletes only
    // null pointers.
    m_form = nullptr;
    m_about = nullptr;
    m_dir = nullptr;
}

#pragma once

#include "fixture.h"

#include <QList>
#include <QVariant>

class TForm1;
class Tfrmkq;

// For the tests of the program's windows: a temporary current folder with
// winsys.dll, and the two windows joined as the program joins them.
class ProgramWindows
{
protected:
    ~ProgramWindows();

    // Three rows of two provinces, as most tests need no more.
    static QList<QVariantList> threeRows();

    // Makes the folder, the current one, with winsys.dll holding the rows.
    void makeFolder(const QList<QVariantList> &rows = threeRows());
    // Builds both windows, shows the main one and waits until it is active.
    void makeForm();
    // The windows first, then the folder.
    void removeAll();

    Fixture::TemporaryCurrentDirectory *m_dir = nullptr;
    TForm1 *m_form = nullptr;
    Tfrmkq *m_about = nullptr;
};

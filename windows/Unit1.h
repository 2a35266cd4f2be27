#pragma once

#include "error.h"
#include "form.h"
#include "lookup.h"
#include "tablerecogniser.h"

class QAction;
class QCheckBox;
class QLabel;
class QRadioButton;
class TADOConnection;
class TADOQuery;
class TBitBtn;
class TDataSource;
class TDBGrid;
class TEdit;
class TGroupBox;
class TTreeView;
class TForm3;
class Tfrmkq;

// The main window: the search form on top, the province tree and the result
// grid below. It owns the connection to the code database and the one result.
class TForm1 : public TForm
{
    Q_OBJECT
public:
    // Opens the database and the full listing before the window is shown; a
    // failure is reported and the window opens with an empty grid.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The window that Help shows.
    void setAboutWindow(Tfrmkq *about) { m_about = about; }

    QLabel *Label1;
    TEdit *Edit1;
    TBitBtn *BitBtn1;
    TBitBtn *BitBtn2;
    TGroupBox *GroupBox1;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QRadioButton *RadioButton3;
    QRadioButton *RadioButton4;
    QCheckBox *CheckBox1;
    TBitBtn *BitBtn3;
    QLabel *Label2;
    TTreeView *TreeView1;
    TDBGrid *DBGrid1;
    TADOConnection *ADOConnection1;
    TADOQuery *ADOQuery1;
    TDataSource *DataSource1;
    // Opens the 识别 window (Ctrl+R, and in the search box's context menu).
    QAction *Action1;

    Error BitBtn1Click();
    Error BitBtn2Click();
    Error BitBtn3Click();
    Error Edit1Click();
    Error TreeView1Click();
    Error Action1Execute();

    // The 识别 window, made when first opened; null until then.
    TForm3 *recogniseWindow() const { return m_recognise; }
    // The exact lookup of a place the 识别 window names.

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TLookupRequest queryRequest() const;
    Error lookUp(const TLookupRequest &request);
    bool typedRowSettled();
    void createControls();
    void describeControls();
    void createDatabase();
    void announceRows();
    void showEdit1Menu(const QPoint &position);

    Tfrmkq *m_about = nullptr;
    TForm3 *m_recognise = nullptr;
    // Built when the 识别 window first runs, never at start.
    TableRecogniser m_tableRecogniser;
};

#include "Unit1.h"

#include "Unit2.h"
#include "Unit3.h"
#include "bitbtn.h"
#include "cancelbox.h"
#include "codedatabase.h"
#include "connection.h"
#include "datasource.h"
#include "dbgrid.h"
#include "edit.h"
#include "errordisplay.h"
#include "groupbox.h"
#include "look.h"
#include "provinces.h"
#include "query.h"
#include "radiogroup.h"
#include "treeview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QRadioButton>

// The steps of the window's construction, for the benchmark's start-up figures:
// off unless "quorvale.startup.debug=true" is among the logging rules.
Q_LOGGING_CATEGORY(startupSteps, "quorvale.startup", QtInfoMsg)

namespace {

template<typename Control>
Control *place(Control *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

// Runs the handler whenever the signal comes, and shows what it failed with.
template<typename Sender, typename Signal>
void onEvent(Sender *sender, Signal signal, TForm1 *form, Error (TForm1::*handler)())
{
    QObject::connect(sender, signal, form,
                     [form, handler] { ErrorDisplay::run([&] { return (form->*handler)(); }); });
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : TForm(parent)
{
    dressWindow(this, QStringLiteral("Quorvale1.0"), QSize(553, 558));
    qCDebug(startupSteps, "frame");
    createControls();
    describeControls();
    createDatabase();
    qCDebug(startupSteps, "listing");
}

void TForm1::createControls()
{
    QWidget *area = client();

    Label1 = place(new QLabel(QStringLiteral("请输入查询条件(地名/省市名/邮编/电话区号)"), area), 8,
                   8, 297, 13);
    qCDebug(startupSteps, "label");
    Edit1 = place(new TEdit(area), 8, 24, 417, 21);
    qCDebug(startupSteps, "searchbox");
    BitBtn1 = place(new TBitBtn(bkOK, QStringLiteral("查询"), area), 456, 24, 75, 25);
    BitBtn2 = place(new TBitBtn(bkCancel, QStringLiteral("退出"), area), 456, 56, 75, 25);
    qCDebug(startupSteps, "glyphs");
    GroupBox1 = place(new TGroupBox(QStringLiteral("选择查询项:"), area), 104, 56, 321, 41);
    RadioButton1 = place(new QRadioButton(QStringLiteral("地区名称"), GroupBox1), 8, 16, 81, 17);
    RadioButton2 = place(new QRadioButton(QStringLiteral("省市名"), GroupBox1), 88, 16, 65, 17);
    RadioButton3 = place(new QRadioButton(QStringLiteral("邮政编码"), GroupBox1), 152, 16, 73, 17);
    RadioButton4 = place(new QRadioButton(QStringLiteral("电话区号"), GroupBox1), 240, 16, 73, 17);
    CheckBox1 = place(new QCheckBox(QStringLiteral("模糊查询"), area), 8, 72, 73, 17);
    BitBtn3 = place(new TBitBtn(bkHelp, QStringLiteral("帮助"), area), 456, 88, 75, 25);
    Label2 = place(new QLabel(QStringLiteral("本软件出售源代码,价格30元,详细资料请看帮助"), area),
                   80, 104, 289, 13);
    qCDebug(startupSteps, "choices");
    TreeView1 = place(new TTreeView(area), 8, 120, 129, 401);
    DBGrid1 = place(new TDBGrid(area), 136, 120, 401, 401);
    qCDebug(startupSteps, "views");

    QPalette blue = Label2->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label2->setPalette(blue);

    RadioButton1->setChecked(true);

    TreeView1->setIndentation(19);
    // Named before its nodes come: the column is then sized to them once.
    TreeView1->setHeaderLabel(QStringLiteral("省市名"));
    for (const QString &text : provinceNodeTexts()) {
        auto node = new TreeNode(TreeView1, text);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
    }
    qCDebug(startupSteps, "tree");
}

// What the controls are called, where the keys take the focus, and what they do.
void TForm1::describeControls()
{
    // What assistive technology reads for the controls whose caption, if any,
    // does not name them. The search box is named by its label, which gains
    // no accelerator from that.
    Label1->setBuddy(Edit1);
    Edit1->setAccessibleDescription(QStringLiteral("按 Enter 查询"));
    TreeView1->setAccessibleName(QStringLiteral("省市"));
    TreeView1->setAccessibleDescription(
        QStringLiteral("单击省市名, 查询这个省市的邮政编码和电话区号"));
    DBGrid1->setAccessibleName(QStringLiteral("查询结果"));
    DBGrid1->setAccessibleDescription(
        QStringLiteral("邮政编码和电话区号, 可以直接修改; Tab 和方向键在表格中移动, "
                       "Ctrl+Tab 和 Ctrl+Shift+Tab 离开表格"));

    // The grid first: it has the focus when the window opens.
    setTabOrder(DBGrid1, TreeView1);
    setTabOrder(TreeView1, Edit1);
    setTabOrder(Edit1, CheckBox1);
    setTabOrder(CheckBox1, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, RadioButton4);
    setTabOrder(RadioButton4, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    makeRadioGroup({RadioButton1, RadioButton2, RadioButton3, RadioButton4});
    DBGrid1->setFocus();

    onEvent(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    onEvent(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    onEvent(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    onEvent(Edit1, &TEdit::clicked, this, &TForm1::Edit1Click);
    onEvent(TreeView1, &TTreeView::clicked, this, &TForm1::TreeView1Click);

    // The 识别 window: a key of the whole window, and the search box's menu.
    Action1 = new QAction(QStringLiteral("识别地址和电话号码..."), this);
    Action1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(Action1);
    onEvent(Action1, &QAction::triggered, this, &TForm1::Action1Execute);
    Edit1->setToolTip(QStringLiteral("地名、省市名、邮编或电话区号; "
                                     "地址和电话号码请按 Ctrl+R 在识别窗口中识别"));
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, this, &TForm1::showEdit1Menu);
    qCDebug(startupSteps, "names");
}

// The edit box's own menu, and the 识别 window after it.
void TForm1::showEdit1Menu(const QPoint &position)
{
    std::unique_ptr<QMenu> menu(Edit1->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(Action1);
    menu->exec(Edit1->mapToGlobal(position));
}

void TForm1::createDatabase()
{
    ADOConnection1 = new TADOConnection(this);
    ADOConnection1->setConnectionString(CodeDatabase::connectionString());
    // A lookup or save that runs long, the listing at start-up too, can be stopped.
    ADOConnection1->setSlowWorkWatcher(new CancelBox(this));
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setConnection(ADOConnection1);
    ADOQuery1->setSQL({CodeDatabase::fullListing()});
    DataSource1 = new TDataSource(this);
    DataSource1->setDataSet(ADOQuery1);
    DataSource1->setAutoEdit(true);
    DBGrid1->setDataSource(DataSource1);

    // A database that cannot be opened is reported, and the window opens all
    // the same; every later lookup tries again.
    ErrorDisplay::show(ADOConnection1->Open());
    qCDebug(startupSteps, "connection");
    const Error error = ADOQuery1->Open();
    ErrorDisplay::show(error);
    if (!error)
        announceRows();
}

// The lookup of the Query button: the chosen field button's field, with the
// check box's match. The group keeps exactly one button chosen.
TLookupRequest TForm1::queryRequest() const
{
    const QList<QPair<QRadioButton *, TLookupField>> choices = {{RadioButton1, lfAreaName},
                                                                {RadioButton2, lfProvince},
                                                                {RadioButton3, lfPostalCode},
                                                                {RadioButton4, lfAreaCode}};
    TLookupField field = lfAreaName;
    for (const auto &[button, buttonField] : choices) {
        if (button->isChecked())
            field = buttonField;
    }
    const TMatchMode match = CheckBox1->isChecked() ? mmContains : mmExact;
    return lookupRequest(field, match, Edit1->text());
}

Error TForm1::BitBtn1Click()
{
    return lookUp(queryRequest());
}

Error TForm1::BitBtn2Click()
{
    Close();
    return {};
}

Error TForm1::BitBtn3Click()
{
    if (m_about)
        m_about->ShowModal();
    return {};
}

// Query is the default button from the start; a click keeps it so.
Error TForm1::Edit1Click()
{
    BitBtn1->setDefault(true);
    return {};
}

Error TForm1::TreeView1Click()
{
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node)
        return {};
    return lookUp(lookupRequest(lfProvince, mmExact, node->text(0)));
}

// A text the lookup cannot take leaves the grid as it was; so does the user's
// choice to go back to the row being edited.
Error TForm1::lookUp(const TLookupRequest &request)
{
    if (Error error = lookupTextError(*ADOConnection1, request))
        return error;
    if (!typedRowSettled())
        return {};
    if (Error error = RunLookup(*ADOQuery1, request))
        return error;
    announceRows();
    return {};
}

// A lookup and the end of the program drop the row being edited. What the
// user typed into it is not dropped without asking: saved, dropped, or kept
// by staying (false). A save that fails is shown and keeps the row too.
bool TForm1::typedRowSettled()
{
    if (!DBGrid1->storeTyping())
        return false;
    if (!DBGrid1->hasUnsavedChanges())
        return true;
    switch (ErrorDisplay::askToSave(QStringLiteral("当前行的修改还没有保存。保存吗?"), DBGrid1)) {
    case ErrorDisplay::SaveAnswer::Save:
        if (Error error = DBGrid1->saveRow()) {
            ErrorDisplay::show(error, DBGrid1);
            return false;
        }
        return true;
    case ErrorDisplay::SaveAnswer::DontSave:
        return true;
    case ErrorDisplay::SaveAnswer::Cancel:
        return false;
    }
    return false;
}

// The 识别 window goes with the main window, while what its callbacks use is
// still there.
TForm1::~TForm1()
{
    delete m_recognise;
}

Error TForm1::Action1Execute()
{
    if (!m_recognise) {
        // A window of its own, not the main window's: a window that belongs to
        // another stays above it (on Windows always), and the main window must
        // come in front of this one to show a row chosen in it.
        m_recognise = new TForm3;
        m_recognise->setRecogniserSource([this](std::shared_ptr<const Recogniser> *recogniser) {
            if (Error error = m_tableRecogniser.update(*ADOConnection1))
                return error;
            *recogniser = m_tableRecogniser.recogniser();
            return Error();
        });
        // The answer is shown where it can be seen: in front of the 识别 window.
        connect(m_recognise, &TForm3::lookupRequested, this, [this](const TLookupRequest &request) {
            raise();
            activateWindow();
            ErrorDisplay::run([&] { return lookUp(request); });
        });
    }
    m_recognise->addText(Edit1->text());
    m_recognise->show();
    m_recognise->raise();
    m_recognise->activateWindow();
    return {};
}

// The grid shows what was found without a word to a screen reader, and a
// lookup leaves the focus where it was.
void TForm1::announceRows()
{
    announce(QStringLiteral("找到 %1 行").arg(ADOQuery1->recordCount()));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!typedRowSettled()) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}

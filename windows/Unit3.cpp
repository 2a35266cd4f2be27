#include "Unit3.h"

#include "answermodel.h"
#include "answertable.h"
#include "bitbtn.h"
#include "errordisplay.h"
#include "look.h"
#include "recogniser.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QTableView>

namespace {

template<typename Control>
Control *place(Control *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

// A piece of work short enough that the window does not seem to stop.
constexpr int pieceMs = 30;

} // namespace

TForm3::TForm3(QWidget *parent)
    : TForm(parent)
{
    dressWindow(this, QStringLiteral("识别"), QSize(640, 540));
    createControls();
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TForm3::runPiece);
}

void TForm3::createControls()
{
    QWidget *area = client();
    Label1 = place(
        new QLabel(QStringLiteral("每行一段: 地址、电话号码或邮编 (可粘贴电子表格的一列)"), area),
        8, 8, 537, 13);
    Memo1 = place(new QPlainTextEdit(area), 8, 24, 537, 129);
    BitBtn1 = place(new TBitBtn(bkOK, QStringLiteral("识别"), area), 553, 24, 75, 25);
    BitBtn2 = place(new TBitBtn(bkCustom, QStringLiteral("取消"), area), 553, 56, 75, 25);
    BitBtn3 = place(new TBitBtn(bkCustom, QStringLiteral("复制"), area), 553, 88, 75, 25);
    BitBtn4 = place(new TBitBtn(bkCustom, QStringLiteral("导出"), area), 553, 120, 75, 25);
    ProgressBar1 = place(new QProgressBar(area), 8, 160, 537, 17);
    BitBtn5 = place(new TBitBtn(bkCancel, QStringLiteral("关闭"), area), 553, 152, 75, 25);
    StringGrid1 = place(new QTableView(area), 8, 184, 620, 290);
    Label2 = place(new QLabel(area), 8, 482, 620, 13);

    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label1->setBuddy(Memo1);
    Memo1->setAccessibleName(QStringLiteral("要识别的文字"));
    Memo1->setAccessibleDescription(QStringLiteral("每行一段文字; 按 Tab 离开, 再按 Enter 识别"));
    Memo1->setTabChangesFocus(true);
    ProgressBar1->setAccessibleName(QStringLiteral("识别进度"));
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setFormat(QStringLiteral("%v / %m"));
    ProgressBar1->hide();
    BitBtn2->setEnabled(false);

    answers = new AnswerModel(this);
    StringGrid1->setModel(answers);
    StringGrid1->setAccessibleName(QStringLiteral("识别结果"));
    StringGrid1->setAccessibleDescription(
        QStringLiteral("每个识别到的地区一行; 双击一行, 在主窗口中查询这个地区"));
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(18);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {40, 150, 56, 50, 80, 90, 60};
    for (int c = 0; c < int(std::size(widths)); ++c)
        StringGrid1->setColumnWidth(c, widths[c]);

    setTabOrder(Memo1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, BitBtn5);
    setTabOrder(BitBtn5, StringGrid1);
    Memo1->setFocus();

    auto onClick = [this](TBitBtn *button, Error (TForm3::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { ErrorDisplay::run([&] { return (this->*handler)(); }); });
    };
    onClick(BitBtn1, &TForm3::BitBtn1Click);
    onClick(BitBtn2, &TForm3::BitBtn2Click);
    onClick(BitBtn3, &TForm3::BitBtn3Click);
    onClick(BitBtn4, &TForm3::BitBtn4Click);
    onClick(BitBtn5, &TForm3::BitBtn5Click);
    connect(StringGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        ErrorDisplay::run([&] { return StringGrid1DblClick(index); });
    });
}

void TForm3::addText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    if (lines.last() == text)
        return;
    if (Memo1->document()->isEmpty())
        Memo1->setPlainText(text);
    else
        Memo1->appendPlainText(text);
}

// Every line is a text, the empty ones too, so that 行号 is the line's own.
Error TForm3::BitBtn1Click()
{
    if (running())
        return {};
    if (!m_source)
        return Error::failure(QStringLiteral("识别窗口没有连接到代码表"));
    std::shared_ptr<const Recogniser> recogniser;
    if (Error error = m_source(&recogniser))
        return error;
    m_recogniser = recogniser;
    QString text = Memo1->toPlainText();
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    m_texts = text.split(QLatin1Char('\n'));
    m_next = 0;
    m_found = 0;
    answers->clear();
    ProgressBar1->setRange(0, int(m_texts.size()));
    ProgressBar1->setValue(0);
    setRunning(true);
    runPiece();
    return {};
}

void TForm3::runPiece()
{
    QElapsedTimer piece;
    piece.start();
    QList<AnswerModel::Line> lines;
    while (m_next < m_texts.size() && piece.elapsed() < pieceMs) {
        const QString &text = m_texts[m_next];
        const Recognition recognition = m_recogniser->recognise(text);
        const QList<QStringList> cells = AnswerTable::lines(
            m_next + 1, text, recognition, *m_recogniser, AnswerTable::WithoutDivisionCode);
        for (int i = 0; i < cells.size(); ++i) {
            AnswerModel::Line line;
            line.cells = cells[i];
            line.named = !recognition.rows.isEmpty();
            if (line.named)
                line.areaName = m_recogniser->rows()[recognition.rows[i]].areaName;
            line.note = recognition.note;
            lines << line;
        }
        m_found += recognition.kind != Recognition::Nothing;
        ++m_next;
    }
    answers->append(lines);
    ProgressBar1->setValue(m_next);
    if (m_next >= m_texts.size())
        finish(false);
}

Error TForm3::BitBtn2Click()
{
    if (running())
        finish(true);
    return {};
}

void TForm3::finish(bool cancelled)
{
    setRunning(false);
    m_recogniser.reset();
    const QString count = QStringLiteral("共 %1 行，识别 %2 行，未识别 %3 行")
                              .arg(m_next)
                              .arg(m_found)
                              .arg(m_next - m_found);
    const QString said = cancelled
        ? QStringLiteral("已取消, %1 行中做了 %2 行: %3").arg(m_texts.size()).arg(m_next).arg(count)
        : count;
    Label2->setText(said);
    announce(said);
}

void TForm3::setRunning(bool running)
{
    if (running)
        m_timer.start();
    else
        m_timer.stop();
    ProgressBar1->setVisible(running);
    BitBtn2->setEnabled(running);
    BitBtn1->setEnabled(!running);
}

Error TForm3::BitBtn3Click()
{
    QGuiApplication::clipboard()->setText(answers->tabSeparated());
    announce(QStringLiteral("已复制 %1 行").arg(answers->rowCount()));
    return {};
}

Error TForm3::BitBtn4Click()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出识别结果"),
                                                      QStringLiteral("识别结果.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return {};
    if (Error error = exportTo(path))
        return error;
    announce(QStringLiteral("已导出 %1 行").arg(answers->rowCount()));
    return {};
}

Error TForm3::exportTo(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::failure(QStringLiteral("无法写入 %1: %2").arg(path, file.errorString()));
    file.write("\xEF\xBB\xBF");
    file.write(answers->csv().toUtf8());
    if (!file.commit())
        return Error::failure(QStringLiteral("无法写入 %1: %2").arg(path, file.errorString()));
    return {};
}

Error TForm3::BitBtn5Click()
{
    Close();
    return {};
}

Error TForm3::StringGrid1DblClick(const QModelIndex &index)
{
    if (!index.isValid() || !answers->line(index.row()).named)
        return {};
    emit lookupRequested(answers->line(index.row()).areaName);
    return {};
}

// A run stops with the window; its answers stay for the next showing.
void TForm3::closeEvent(QCloseEvent *event)
{
    if (running())
        finish(true);
    TForm::closeEvent(event);
}

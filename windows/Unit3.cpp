/*
 * Splits pasted text into lines, runs a recogniser over them in short pieces and collects the
 * results in an answer model. BitBtn1Click() fetches the recogniser, fills m_texts and starts the
 * timer; runPiece() then advances m_next and appends each batch, until finish() stops the timer,
 * drops the recogniser and reports the counts. Cancelling and closing during a run go through the
 * same finish(). The timer's active state is what running() returns, so setRunning() switches it
 * together with the buttons. Copying, exporting and showing a row read the model, so they also
 * work while a run is under way.
 */
#include "Unit3.h"

#include "answermodel.h"
#include "answertable.h"
#include "bitbtn.h"
#include "checkedwrite.h"
#include "errordisplay.h"
#include "look.h"
#include "recogniser.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A piece of work short enough that the window does not seem to stop.
constexpr int pieceMs = 30;

} // namespace

TForm3::TForm3(QWidget *parent)
    : TForm(parent)
{
    // The size is the outer one: less the frame and title bar, the client area becomes 632 by 506.
    dressWindow(this, QStringLiteral("识别"), QSize(640, 540));
    // Controls come before the layout, because layOut() places the pointers that createControls()
    // sets.
    createControls();
    layOut();
    setClientGrows();
    // With an interval of 0 the timer fires each time the event loop has dealt with its waiting
    // events, so clicks and repaints get their turn between two pieces.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TForm3::runPiece);
}

void TForm3::createControls()
{
    QWidget *area = client();
    Label1
        = new QLabel(QStringLiteral("每行一段: 地址、电话号码或邮编 (可粘贴电子表格的一列)"), area);
    Memo1 = new QPlainTextEdit(area);
    BitBtn1 = new TBitBtn(bkOK, QStringLiteral("识别"), area);
    BitBtn2 = new TBitBtn(bkCustom, QStringLiteral("取消"), area);
    BitBtn3 = new TBitBtn(bkCustom, QStringLiteral("复制"), area);
    BitBtn4 = new TBitBtn(bkCustom, QStringLiteral("导出"), area);
    ProgressBar1 = new QProgressBar(area);
    BitBtn5 = new TBitBtn(bkCancel, QStringLiteral("关闭"), area);
    StringGrid1 = new QTableView(area);
    Label2 = new QLabel(area);

    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label1->setBuddy(Memo1);
    Memo1->setAccessibleName(QStringLiteral("要识别的文字"));
    Memo1->setAccessibleDescription(QStringLiteral("每行一段文字; 按 Tab 离开, 再按 Enter 识别"));
    // Without this, Tab would type a tab character into the text and keyboard users could not
    // leave the box.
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
        QStringLiteral("每个识别到的地区一行, 说明一列写着为什么; 在一行上按 Enter、空格或双击, "
                       "主窗口显示这一行; 菜单键打开这一行的菜单"));
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of stepping through its cells; the arrow keys still move
    // between them.
    StringGrid1->setTabKeyNavigation(false);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(18);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The model is still empty, so this fits the columns to their headings; finish() fits them
    // again to the answers.
    StringGrid1->resizeColumnsToContents();
    StringGrid1->installEventFilter(this);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, &TForm3::showRowMenu);

    setTabOrder(Memo1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, BitBtn5);
    setTabOrder(BitBtn5, StringGrid1);
    Memo1->setFocus();

    // Each button handler returns an Error, and passing the call through ErrorDisplay::run() gives
    // all five the same path for a failure.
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

// The text box and the table take the room the window has; the buttons keep
// their size beside the text box.
void TForm3::layOut()
{
    auto buttons = new QVBoxLayout;
    for (TBitBtn *button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn5);
    auto grid = new QGridLayout(client());
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Memo1, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(ProgressBar1, 2, 0, 1, 2);
    grid->addWidget(StringGrid1, 3, 0, 1, 2);
    grid->addWidget(Label2, 4, 0, 1, 2);
    // Spare height is shared one to two between the text box and the table. The progress bar takes
    // up no row while it is hidden, so the table changes height a little when a run starts or
    // ends.
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 2);
}

// Enter and Space do what the double-click does; the menu key and Shift+F10
// open the row's menu, as they do elsewhere.
bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != StringGrid1 || event->type() != QEvent::KeyPress)
        return TForm::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QModelIndex current = StringGrid1->currentIndex();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
        || (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier)) {
        // Returning true consumes the key, so the table's own handling of it does not run as well.
        // An invalid current index is harmless here, since StringGrid1DblClick() ignores it.
        ErrorDisplay::run([&] { return StringGrid1DblClick(current); });
        return true;
    }
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
        // There is no pointer position for a key press, so the menu opens at the middle of the
        // current cell, in the viewport coordinates that showRowMenu() expects.
        showRowMenu(StringGrid1->visualRect(current).center());
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void TForm3::showRowMenu(const QPoint &at)
{
    const QModelIndex current = StringGrid1->currentIndex();
    // Must come before line() is called, which indexes the list without checking the row.
    if (!current.isValid())
        return;
    QMenu menu(StringGrid1);
    QAction *show = menu.addAction(QStringLiteral("在主窗口中显示这一行"));
    // An answer that names no row has nothing to show in the main window; its menu still opens,
    // for copying.
    show->setEnabled(answers->line(current.row()).named);
    QAction *copy = menu.addAction(QStringLiteral("复制全部"));
    menu.setDefaultAction(show);
    // Opened at the row, the entry that shows it under the pointer: Enter chooses it.
    const QAction *chosen = menu.exec(StringGrid1->viewport()->mapToGlobal(at), show);
    if (chosen == show)
        ErrorDisplay::run([&] { return StringGrid1DblClick(current); });
    else if (chosen == copy)
        ErrorDisplay::run([&] { return BitBtn3Click(); });
}

void TForm3::addText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    // Compares with the last line alone: with "a" and "b" in the box, adding "b" changes nothing,
    // while adding "a" appends a third line.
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
    // The recogniser is fetched before anything is changed, so when this fails the earlier answers
    // stay on show.
    if (Error error = m_source(&recogniser))
        return error;
    m_recogniser = recogniser;
    QString text = Memo1->toPlainText();
    text.remove(QLatin1Char('\r'));
    // One closing line break ends the last line and does not start another: "a", break, "b", break
    // gives two texts. Blank lines in between stay, so in "a", blank, "b" the last is number 3.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    m_texts = text.split(QLatin1Char('\n'));
    m_next = 0;
    m_found = 0;
    answers->clear();
    ProgressBar1->setRange(0, int(m_texts.size()));
    ProgressBar1->setValue(0);
    // Has to precede the first piece: a short text may be finished within it, and setting the
    // state afterwards would mark the ended run as running again.
    setRunning(true);
    runPiece();
    return {};
}

void TForm3::runPiece()
{
    QElapsedTimer piece;
    piece.start();
    QList<AnswerModel::Line> lines;
    // The clock is read before each text, so one slow text can overrun the limit. At 4 ms a text,
    // the eighth starts at 28 ms and the piece ends at about 32 ms.
    while (m_next < m_texts.size() && piece.elapsed() < pieceMs) {
        const QString &text = m_texts[m_next];
        const Recognition recognition = m_recogniser->recognise(text);
        const QList<QStringList> cells
            = AnswerTable::lines(m_next + 1, text, recognition, *m_recogniser);
        for (int i = 0; i < cells.size(); ++i) {
            AnswerModel::Line line;
            line.cells = cells[i];
            line.named = !recognition.rows.isEmpty();
            // Relies on AnswerTable::lines() giving one line for each named row, in the order of
            // recognition.rows, because i indexes both lists. The row is stored with the line so
            // that it can be looked up after the recogniser has been dropped.
            if (line.named)
                line.row = m_recogniser->rows()[recognition.rows[i]];
            lines << line;
        }
        // Counts texts, not answer lines: a text that names three rows adds three lines but one to
        // m_found.
        m_found += recognition.kind != Recognition::Nothing;
        ++m_next;
    }
    // One append for the whole piece means the view is told of new rows once, not once per text.
    answers->append(lines);
    ProgressBar1->setValue(m_next);
    if (m_next >= m_texts.size())
        finish(false);
}

Error TForm3::BitBtn2Click()
{
    // The click may arrive after the last piece has ended the run; finishing twice would replace
    // the result message with a cancelled one.
    if (running())
        finish(true);
    return {};
}

void TForm3::finish(bool cancelled)
{
    setRunning(false);
    m_recogniser.reset();
    // The counts cover the texts processed so far. If 10 were given and the run is cancelled after
    // 4, of which 3 were recognised, it reads 4, 3 and 1, and the cancelled form puts 10 and 4 in
    // front.
    const QString count = QStringLiteral("共 %1 行，识别 %2 行，未识别 %3 行")
                              .arg(m_next)
                              .arg(m_found)
                              .arg(m_next - m_found);
    const QString said = cancelled
        ? QStringLiteral("已取消, %1 行中做了 %2 行: %3").arg(m_texts.size()).arg(m_next).arg(count)
        : count;
    Label2->setText(said);
    StringGrid1->resizeColumnsToContents();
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
    auto data = new QMimeData;
    data->setText(answers->tabSeparated());
    data->setHtml(answers->html());
    // The clipboard takes ownership of the data, so it is not deleted here. Carrying both forms
    // lets the program pasted into choose between plain text and a table.
    QGuiApplication::clipboard()->setMimeData(data);
    announce(QStringLiteral("已复制 %1 行").arg(answers->rowCount()));
    return {};
}

Error TForm3::BitBtn4Click()
{
    const QString xlsx = QStringLiteral("Excel 工作簿, 代码保持原样 (*.xlsx)");
    const QString csv = QStringLiteral("CSV 文件 (*.csv)");
    QString filter = xlsx;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出识别结果"),
                                                QStringLiteral("识别结果.xlsx"),
                                                xlsx + QStringLiteral(";;") + csv, &filter);
    if (path.isEmpty())
        return {};
    // The type chosen is the type written: a dialog of the system may leave
    // the name proposed, 识别结果.xlsx, when CSV is chosen.
    const QString suffix = filter == xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    const QString otherSuffix = filter == xlsx ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    // With CSV chosen and the name left as 识别结果.xlsx, the ending is cut off and .csv added, giving
    // 识别结果.csv. A name such as "a.b" keeps its dot and becomes "a.b.csv". exportTo() picks the
    // format from this ending, so it has to be right before the call.
    if (path.endsWith(otherSuffix, Qt::CaseInsensitive))
        path.chop(otherSuffix.size());
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    if (Error error = exportTo(path))
        return error;
    announce(QStringLiteral("已导出 %1 行").arg(answers->rowCount()));
    return {};
}

Error TForm3::exportTo(const QString &path) const
{
    const auto failed = [&path](const QString &why) {
        return Error::failure(QStringLiteral("无法写入 %1: %2").arg(path, why));
    };
    const std::unique_ptr<QFileDevice> file = openOutputFile(path);
    if (!file->isOpen())
        return failed(file->errorString());
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        if (Error error = answers->writeXlsx(file.get()))
            return failed(error.message());
    } else {
        const QByteArray bytes = "\xEF\xBB\xBF" + answers->csv().toUtf8();
        // writeAll() goes on after a short write to learn the system's reason.
        if (!writeAll(file.get(), bytes))
            return failed(file->errorString());
    }
    // Committing comes last, after the content was written in full; each earlier failure returns
    // without reaching it. It can fail itself, so success is reported only after it.
    if (!commitOutputFile(file.get()))
        return failed(file->errorString());
    return {};
}

Error TForm3::BitBtn5Click()
{
    Close();
    return {};
}

// The row itself, by every column it has a value in: not every place of its name.
Error TForm3::StringGrid1DblClick(const QModelIndex &index)
{
    if (!index.isValid() || !answers->line(index.row()).named)
        return {};
    const PlaceRow &row = answers->line(index.row()).row;
    const QStringList columns = PlaceRows::columnNames();
    QList<QPair<QString, QString>> values;
    for (int c = 0; c < columns.size(); ++c) {
        // Columns without a value are left out of the request, so they set no condition on the
        // lookup.
        if (!PlaceRows::value(row, c).isEmpty())
            values.append({columns[c], PlaceRows::value(row, c)});
    }
    emit lookupRequested(rowRequest(values));
    return {};
}

// A run stops with the window; its answers stay for the next showing.
void TForm3::closeEvent(QCloseEvent *event)
{
    // Finishing first stops the timer, so no further piece runs behind a closed window.
    if (running())
        finish(true);
    TForm::closeEvent(event);
}

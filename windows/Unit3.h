#pragma once

#include "error.h"
#include "form.h"
#include "lookup.h"

#include <QTimer>

#include <functional>
#include <memory>

class AnswerModel;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableView;
class Recogniser;
class TBitBtn;

// The 识别 window: the user pastes texts, one per line (a column copied from a
// spreadsheet, thousands of lines), and sees the rows each one names. The
// work runs in pieces between the window's events, so the window answers
// and 取消 stops it; it works on the table as it was when it began.
class TForm3 : public TForm
{
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    // Where the recogniser of the open table comes from, asked at every run.
    using RecogniserSource = std::function<Error(std::shared_ptr<const Recogniser> *)>;
    void setRecogniserSource(RecogniserSource source) { m_source = std::move(source); }

    // Adds the text as a line after those already there, unless it is the
    // last one already: nothing the user typed is replaced.
    void addText(const QString &text);
    bool running() const { return m_timer.isActive(); }
    // Writes the answers as an .xlsx workbook when the name ends so, else as
    // UTF-8 CSV with a byte order mark.
    Error exportTo(const QString &path) const;

    QLabel *Label1;
    QPlainTextEdit *Memo1;
    TBitBtn *BitBtn1;
    TBitBtn *BitBtn2;
    TBitBtn *BitBtn3;
    TBitBtn *BitBtn4;
    TBitBtn *BitBtn5;
    QProgressBar *ProgressBar1;
    QTableView *StringGrid1;
    QLabel *Label2;
    AnswerModel *answers; // what StringGrid1 shows

    Error BitBtn1Click(); // 识别
    Error BitBtn2Click(); // 取消
    Error BitBtn3Click(); // 复制
    Error BitBtn4Click(); // 导出
    Error BitBtn5Click(); // 关闭
    Error StringGrid1DblClick(const QModelIndex &index);

signals:
    // The user asked to see this row of the table in the main window.
    void lookupRequested(const TLookupRequest &request);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void layOut();
    void showRowMenu(const QPoint &at);
    void runPiece();
    void finish(bool cancelled);
    void setRunning(bool running);

    RecogniserSource m_source;
    std::shared_ptr<const Recogniser> m_recogniser; // of the run under way
    QStringList m_texts;
    int m_next = 0;
    int m_found = 0;
    QTimer m_timer;
};

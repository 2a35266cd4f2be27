/*
 * Shows a fixed text notice above a single button that closes the window. The constructor builds
 * everything once: it turns the UTF-8 lines of the notice into the text control's content, then
 * connects the button. A click runs the handler inside ErrorDisplay::run, which receives the
 * handler's Error.
 */
#include "Unit2.h"

#include "bitbtn.h"
#include "errordisplay.h"
#include "look.h"
#include "richedit.h"

namespace {

// Twenty-three lines; the last three are empty.
const char *const notice[] = {
    "Quorvale 1.0 邮政编码与电话区号查询",
    "",
    "本程序查询中国各地的邮政编码和长途电话区号,",
    "以及非洲、美洲各国从中国拨打的国际电话代码。",
    "",
    "源代码",
    "本程序的全部源代码随程序一起提供, 可以自由取得:",
    "  - 源代码仓库中包含界面、查询和数据库的全部代码;",
    "  - 默认数据库由仓库中的数据构建程序生成,",
    "    所用数据来源及其许可见仓库中的 data/README.md。",
    "",
    "使用条件",
    "  - 可以自由使用、复制和分发本程序;",
    "  - 可以修改源代码, 修改后的版本请注明改动;",
    "  - 本程序按原样提供, 不附带任何担保。",
    "",
    "数据说明",
    "邮政编码和电话区号以数据库文件 winsys.dll 中的内容为准,",
    "可以在结果表格中直接修改、添加和删除。",
    "如发现错误, 请在表格中改正后移到别的行保存。",
    "",
    "",
    "",
};

} // namespace

Tfrmkq::Tfrmkq(QWidget *parent)
    : TForm(parent)
{
    dressWindow(this, QStringLiteral("关于"), QSize(434, 424));

    RichEdit1 = new TRichEdit(client());
    RichEdit1->setGeometry(8, 8, 409, 345);
    QFont font = windowFont();
    font.setPixelSize(12);
    RichEdit1->setFont(font);
    QStringList lines;
    // The literals are decoded as UTF-8, so the compiler has to keep them in that encoding or the
    // Chinese text comes out garbled.
    for (const char *line : notice)
        lines << QString::fromUtf8(line);
    RichEdit1->setLines(lines, 14);
    RichEdit1->setAccessibleName(windowTitle());

    BitBtn1 = new TBitBtn(bkOK, QString(), client());
    BitBtn1->setGeometry(344, 360, 75, 25);
    // Focus starts in the notice, and one Tab leads to the button.
    setTabOrder(RichEdit1, BitBtn1);
    RichEdit1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { ErrorDisplay::run([this] { return BitBtn1Click(); }); });
}

Error Tfrmkq::BitBtn1Click()
{
    Close();
    return {};
}

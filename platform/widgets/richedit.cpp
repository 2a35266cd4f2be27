/*
 * Shows wrapped plain text at a fixed line height, with no scroll bars.
 */
#include "richedit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

TRichEdit::TRichEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    // setReadOnly replaces these flags, so they are set after it.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TRichEdit::setLines(const QStringList &lines, int lineHeight)
{
    setPlainText(lines.join(QLatin1Char('\n')));
    // The height is a format of the text's blocks, so it is applied after the text is in.
    QTextBlockFormat format;
    format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    moveCursor(QTextCursor::Start);
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    QTextEdit::keyPressEvent(event);
    // The base class may leave the key ignored, and an ignored key travels on to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

/*
 * Configures a selectable, read-only text box that wraps at its width and shows no scroll bars.
 */
#include "richedit.h"

#include <QKeyEvent>

TRichEdit::TRichEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    // The base class runs first, so accepting Enter afterwards overrides whatever it decided.
    QPlainTextEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

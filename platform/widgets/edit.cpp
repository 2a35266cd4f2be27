/*
 * Lets QLineEdit handle each event first, then adds the selection or the click signal.
 */
#include "edit.h"

#include <QFocusEvent>
#include <QMouseEvent>

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

void TEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void TEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A press released outside the box is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

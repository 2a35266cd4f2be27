/*
 * Draws the style's text-field frame, marked as focused, around a scroll area that has the
 * keyboard focus in it.
 */
#include "focusframe.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionFrame>

namespace FocusFrame {

bool shown(const QWidget *control)
{
    const QWidget *focus = QApplication::focusWidget();
    // isAncestorOf is false for the widget itself, so the control is compared separately.
    return focus && (focus == control || control->isAncestorOf(focus));
}

void paint(QAbstractScrollArea *control)
{
    if (!shown(control))
        return;
    QStyleOptionFrame option;
    option.initFrom(control);
    option.rect = control->rect();
    option.lineWidth = control->frameWidth();
    option.state |= QStyle::State_HasFocus;
    QPainter painter(control);
    control->style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, control);
}

} // namespace FocusFrame

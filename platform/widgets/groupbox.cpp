/*
 * Paints a group box with a QCommonStyle of its own instead of the application's style, and never
 * takes the focus itself.
 */
#include "groupbox.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

TGroupBox::TGroupBox(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TGroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    m_classic.drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
}

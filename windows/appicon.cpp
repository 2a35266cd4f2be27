/*
 * Paints the icon in layers on a transparent square, each shape covering those before it, in grid
 * units scaled to the requested size.
 */
#include "appicon.h"

#include <QPainter>

QImage appIconImage(int size)
{
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit grid, like the scalable icon.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(QColor(0, 90, 40), 1.5));
    painter.setBrush(QColor(0, 140, 70));
    painter.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 4, 4);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 90, 40), 1));
    const QRectF envelope(7.5, 11.5, 17, 11);
    painter.drawRect(envelope);
    // Both lines end at the rectangle's centre, (16, 17), forming the flap.
    painter.drawLine(envelope.topLeft(), envelope.center());
    painter.drawLine(envelope.topRight(), envelope.center());
    painter.fillRect(QRectF(9, 6, 14, 2.5), Qt::white);
    return picture;
}

#include "look.h"

#include "form.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

QFont windowFont()
{
    // Asked for by family, so the Simplified Chinese glyph forms are drawn
    // whatever the locale.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(11);
    return font;
}

// A green postbox slot over an envelope: drawn, so no picture file to ship.
QIcon windowIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 90, 40), 1.5));
    painter.setBrush(QColor(0, 140, 70));
    painter.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 4, 4);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 90, 40), 1));
    const QRectF envelope(7.5, 11.5, 17, 11);
    painter.drawRect(envelope);
    painter.drawLine(envelope.topLeft(), envelope.center());
    painter.drawLine(envelope.topRight(), envelope.center());
    painter.fillRect(QRectF(9, 6, 14, 2.5), Qt::white);
    return QIcon(picture);
}

void setApplicationLook()
{
    QApplication::setFont(windowFont());
}

void dressWindow(TForm *form, const QString &caption, const QSize &outerSize)
{
    form->setWindowTitle(caption);
    form->setWindowIcon(windowIcon());
    form->setFont(windowFont());
    form->setClientSize(outerSize - QSize(2 * 4, 26 + 2 * 4));
}

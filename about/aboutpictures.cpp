// The About box's pictures, drawn with QPainter so that nothing is taken from elsewhere.
#include "aboutpictures.h"

#include "shared/logo.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

QImage sitelarkIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Designed on a 32 x 32 grid; every size is the same drawing scaled.
    p.scale(size / 32.0, size / 32.0);

    // The page with a folded corner.
    QPainterPath page;
    page.addPolygon(QPolygonF({{4.5, 2.5}, {19.5, 2.5}, {25.5, 8.5}, {25.5, 29.5}, {4.5, 29.5}}));
    page.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(210, 210, 220));
    p.drawPolygon(QPolygonF({QPointF(19.5, 2.5), QPointF(19.5, 8.5), QPointF(25.5, 8.5)}));
    p.setPen(QPen(QColor(120, 140, 180), 1));
    for (int y = 12; y <= 26; y += 3)
        p.drawLine(QPointF(8, y + 0.5), QPointF(y < 18 ? 22 : 15, y + 0.5));

    // The arrow carrying it to the server.
    QPainterPath arrow;
    arrow.addPolygon(
        QPolygonF({{14, 27}, {21, 20}, {18, 17}, {29, 14}, {26, 25}, {23, 22}, {16, 29}}));
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 90, 30), 1));
    p.setBrush(QColor(40, 170, 60));
    p.drawPath(arrow);
    return image;
}

QPixmap sitelarkIcon()
{
    return QPixmap::fromImage(sitelarkIconImage(32));
}

QPixmap aboutDecoration()
{
    QPixmap pixmap(105, 105);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128, 28), 1.5));
    drawGlobeGrid(p, QRectF(4, 4, 97, 97));
    return pixmap;
}

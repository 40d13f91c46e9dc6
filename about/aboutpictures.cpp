// The About box's pictures, drawn with QPainter so that nothing is taken from elsewhere.
#include "aboutpictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
// A lark with its wings up, fitted into a 40 x 22 box.
QPainterPath larkPath()
{
    QPainterPath bird;
    bird.moveTo(0, 6);
    bird.cubicTo(7, 1, 14, 3, 18, 9);
    bird.cubicTo(19, 6, 21, 6, 22, 9);
    bird.cubicTo(26, 3, 33, 1, 40, 6);
    bird.cubicTo(33, 7, 27, 10, 23, 15);
    bird.lineTo(25, 22);
    bird.lineTo(20, 19);
    bird.lineTo(15, 22);
    bird.lineTo(17, 15);
    bird.cubicTo(13, 10, 7, 7, 0, 6);
    return bird;
}

void drawGlobeGrid(QPainter &p, QRectF ball)
{
    const QPointF c = ball.center();
    const qreal rx = ball.width() / 2, ry = ball.height() / 2;
    p.drawEllipse(ball);
    for (qreal f : {0.35, 0.7})
        p.drawEllipse(c, rx * f, ry);
    p.drawLine(QPointF(c.x(), ball.top()), QPointF(c.x(), ball.bottom()));
    for (qreal f : {-0.55, 0.0, 0.55}) {
        const qreal y = c.y() + f * ry;
        const qreal half = rx * std::sqrt(1 - f * f);
        p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
    }
}
} // namespace

QPixmap SitelarkLogo()
{
    QPixmap pixmap(65, 87);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 87);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(0.6, QColor(190, 215, 245));
    sky.setColorAt(1, QColor(250, 250, 255));
    p.fillRect(pixmap.rect(), sky);

    // The globe, rising from the bottom edge.
    const QRectF ball(6, 44, 53, 53);
    QRadialGradient sea(ball.center() - QPointF(10, 12), 40);
    sea.setColorAt(0, QColor(120, 200, 140));
    sea.setColorAt(1, QColor(20, 110, 70));
    p.setBrush(sea);
    p.setPen(Qt::NoPen);
    p.drawEllipse(ball);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 245, 230, 170), 1));
    drawGlobeGrid(p, ball);

    // The lark above it.
    p.translate(10, 12);
    p.scale(45.0 / 40, 45.0 / 40);
    p.setPen(QPen(QColor(60, 35, 15), 0.8));
    p.setBrush(QColor(110, 70, 35));
    p.drawPath(larkPath());
    p.resetTransform();

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(30, 50, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 64, 86);
    return pixmap;
}

QImage SitelarkIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Designed on a 32 x 32 grid; every size is the same drawing scaled.
    p.scale(size / 32.0, size / 32.0);

    // The page with a folded corner.
    QPainterPath page;
    page.moveTo(4.5, 2.5);
    page.lineTo(19.5, 2.5);
    page.lineTo(25.5, 8.5);
    page.lineTo(25.5, 29.5);
    page.lineTo(4.5, 29.5);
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
    arrow.moveTo(14, 27);
    arrow.lineTo(21, 20);
    arrow.lineTo(18, 17);
    arrow.lineTo(29, 14);
    arrow.lineTo(26, 25);
    arrow.lineTo(23, 22);
    arrow.lineTo(16, 29);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 90, 30), 1));
    p.setBrush(QColor(40, 170, 60));
    p.drawPath(arrow);
    return image;
}

QPixmap SitelarkIcon()
{
    return QPixmap::fromImage(SitelarkIconImage(32));
}

QPixmap AboutDecoration()
{
    QPixmap pixmap(105, 105);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128, 28), 1.5));
    drawGlobeGrid(p, QRectF(4, 4, 97, 97));
    return pixmap;
}

// The product logo of both programs, drawn with QPainter so that nothing is taken from elsewhere.
#include "logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {
// A lark with its wings up, fitted into a 40 x 22 box.
QPainterPath larkPath()
{
    // The outline starts and ends at the left wing tip (0, 6), so it closes by itself: left wing,
    // head, right wing, then the tail.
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

} // namespace

// Draws with the painter's current pen and brush. The caller clears the brush first, or the
// ellipses would be filled over the ball.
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
        // Half the chord of the ellipse at that height, so each line ends on the outline: f = 0.55
        // gives about 0.835 of rx. f must stay within -1 to 1.
        const qreal half = rx * std::sqrt(1 - f * f);
        p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
    }
}

QPixmap sitelarkLogo()
{
    QPixmap pixmap(65, 87);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 87);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(0.6, QColor(190, 215, 245));
    sky.setColorAt(1, QColor(250, 250, 255));
    // A new pixmap has undefined content; this fill covers all of it.
    p.fillRect(pixmap.rect(), sky);

    // The globe, rising from the bottom edge.
    const QRectF ball(6, 44, 53, 53);
    // The centre of the light is moved up and left of the ball's, which makes it look round.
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
    // Scaling after the translation keeps the offset in pixels. The 40-wide bird becomes 45 wide,
    // from 10 to 55, centred in 65.
    p.scale(45.0 / 40, 45.0 / 40);
    p.setPen(QPen(QColor(60, 35, 15), 0.8));
    p.setBrush(QColor(110, 70, 35));
    p.drawPath(larkPath());
    p.resetTransform();

    // Without smoothing the one-pixel border stays sharp; its pen adds a pixel to 64 x 86,
    // reaching the last column and row.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(30, 50, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 64, 86);
    return pixmap;
}

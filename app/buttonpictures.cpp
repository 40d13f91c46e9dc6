// The main window's pictures, painted so they stay sharp at any scale.
#include "buttonpictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Pictures {

namespace {

// The fill is needed because a new QPixmap starts with undefined contents, and the shapes painted
// on it leave their surroundings uncovered.
QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap paintArrow(Direction direction, const QColor &fill, const QColor &edge)
{
    QPixmap pixmap = canvas(40);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Drawn pointing down, then turned for up.
    path.addPolygon(QPolygonF({{14, 3}, {26, 3}, {26, 20}, {35, 20}, {20, 37}, {5, 20}, {14, 20}}));
    path.closeSubpath();
    // Maps y to 40 - y, so the tip at (20, 37) lands at (20, 3). The translation must come first:
    // the other way round y would become -(y + 40), wholly outside the pixmap.
    if (direction == Up) {
        p.translate(0, 40);
        p.scale(1, -1);
    }
    // The shade runs from left to right only, so the flip for up leaves it unchanged and both
    // arrows are lit from the same side.
    QLinearGradient shade(0, 0, 40, 0);
    shade.setColorAt(0, fill.lighter(130));
    shade.setColorAt(1, fill.darker(120));
    p.setBrush(shade);
    p.setPen(QPen(edge, 1.5));
    p.drawPath(path);
    return pixmap;
}

QPixmap paintLamp(bool lit)
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow is centred on (6, 6) while the bulb's middle is (8, 7), which puts the highlight
    // towards the upper left.
    QRadialGradient glow(6, 6, 8);
    glow.setColorAt(0, lit ? QColor(255, 240, 160) : QColor(220, 220, 220));
    glow.setColorAt(1, lit ? QColor(230, 40, 20) : QColor(120, 120, 120));
    p.setBrush(glow);
    p.setPen(QPen(lit ? QColor(120, 20, 10) : QColor(80, 80, 80), 1));
    p.drawEllipse(QRectF(2, 1, 12, 12));
    // Drawn after the bulb, because the base starts at 12.5 and has to cover the bulb's lower
    // edge, which reaches 13. It keeps the bulb's pen, so its outline also changes with `lit`.
    p.setBrush(QColor(110, 110, 110));
    p.drawRect(QRectF(5, 12.5, 6, 3));
    return pixmap;
}

QPixmap paintGlyph(Glyph glyph)
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 90), 1.2));
    switch (glyph) {
    case Edit: // a pencil
        p.setBrush(QColor(250, 200, 60));
        p.drawPolygon(QPolygonF(
            {QPointF(3, 13), QPointF(4, 10), QPointF(11, 3), QPointF(13, 5), QPointF(6, 12)}));
        break;
    case View: // an eye
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
        p.setBrush(QColor(40, 90, 180));
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        break;
    case Browse: // a folder
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(6, 4), QPointF(7.5, 5.5),
                                 QPointF(14.5, 5.5), QPointF(14.5, 13), QPointF(1.5, 13)}));
        break;
    case Compute: // two names linked
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(2, 6), QPointF(14, 6));
        p.drawLine(QPointF(2, 10), QPointF(14, 10));
        p.drawLine(QPointF(11, 3), QPointF(14, 6));
        p.drawLine(QPointF(5, 13), QPointF(2, 10));
        break;
    case HotList: { // a star
        QPolygonF star;
        // Ten corners 36 degrees apart, points at radius 7 alternating with notches at radius 3.
        // As y grows downwards, -90 degrees is the top: corner 0 falls on (8, 1.5), corner 1, at
        // -54 degrees, on about (9.8, 6.1).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3 : 7;
            const double a = (-90 + i * 36) * 3.14159265 / 180;
            star << QPointF(8 + r * std::cos(a), 8.5 + r * std::sin(a));
        }
        p.setBrush(QColor(250, 210, 40));
        p.drawPolygon(star);
        break;
    }
    }
    return pixmap;
}

} // namespace

QIcon arrow(Direction direction)
{
    QIcon icon;
    // Both modes get a pixmap of their own, so the grey of a disabled arrow is the one chosen here
    // and not one Qt works out from the blue.
    icon.addPixmap(paintArrow(direction, QColor(40, 110, 200), QColor(10, 40, 100)), QIcon::Normal);
    icon.addPixmap(paintArrow(direction, QColor(170, 170, 170), QColor(110, 110, 110)),
                   QIcon::Disabled);
    return icon;
}

QIcon lamp()
{
    QIcon icon;
    icon.addPixmap(paintLamp(true), QIcon::Normal);
    icon.addPixmap(paintLamp(false), QIcon::Disabled);
    return icon;
}

QIcon glyph(Glyph which)
{
    return QIcon(paintGlyph(which)); // Qt derives the disabled state
}

} // namespace Pictures

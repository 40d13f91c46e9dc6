// The product logo of both programs and the globe grid it is drawn with.
#pragma once

#include <QPixmap>
#include <QRectF>

class QPainter;

// A lark over a globe, 65 x 87.
QPixmap sitelarkLogo();

// The globe's outline with two meridian ellipses, the axis and three parallels, in `ball`.
void drawGlobeGrid(QPainter &p, QRectF ball);

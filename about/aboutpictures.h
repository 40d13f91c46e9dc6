// The About box's pictures, painted at run time: the program icon and a watermark.
#pragma once

#include <QImage>
#include <QPixmap>

// A page with an arrow leaving it, 32 x 32, transparent around the page.
QPixmap sitelarkIcon();
// The same picture at size x size, for the icon files of the desktop (no display needed).
QImage sitelarkIconImage(int size);
// A faint globe grid for behind the texts, 105 x 105, transparent.
QPixmap aboutDecoration();

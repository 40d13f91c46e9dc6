// The About box's pictures, painted at run time: the logo, the program icon and a watermark.
#pragma once

#include <QPixmap>

// A lark over a globe, 65 x 87.
QPixmap SitelarkLogo();
// A page with an arrow leaving it, 32 x 32, transparent around the page.
QPixmap SitelarkIcon();
// A faint globe grid for behind the texts, 105 x 105, transparent.
QPixmap AboutDecoration();

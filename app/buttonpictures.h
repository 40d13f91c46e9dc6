// The pictures of the main window's buttons, painted at run time.
#pragma once

#include <QIcon>

namespace Pictures {

enum Direction
{
    Up,
    Down
};
enum Glyph
{
    Edit,
    View,
    Browse,
    Compute,
    HotList
};

// The transfer buttons' arrows: up from the URL field to the local one, down the other way.
QIcon arrow(Direction direction);
// The Abort button's lamp: lit, and grey when disabled.
QIcon lamp();
// The small pictures of the name buttons, with their disabled state.
QIcon glyph(Glyph glyph);

} // namespace Pictures

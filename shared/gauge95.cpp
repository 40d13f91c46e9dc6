// TGauge95: setters, the size rule and the off-screen paint.
#include "gauge95.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <new>

namespace {
// Pixels of width and height that are not box area, by TBevelStyle.
constexpr int BevelAllowance[] = {1, 3, 3};
} // namespace

TGauge95::TGauge95(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent covers the whole widget, frame and inside, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // 12 * 20 + 3 = 243, which SetBounds divides back into the same 20 boxes; any other width here
    // could change the count.
    SetBounds(x(), y(), m_boxWidth * m_boxCount + 3, height());
    SetBounds(x(), y(), width(), 24);
}

int TGauge95::bevelAllowance() const
{
    return BevelAllowance[m_bevelStyle];
}

void TGauge95::setBevelStyle(TBevelStyle style)
{
    if (style == m_bevelStyle)
        return;
    // The allowance is 1 without a bevel and 3 with one, so only a change to or from bsNone alters
    // the size, by 2 each way. Lowered to raised just swaps the edge colours.
    int change = 0;
    if (m_bevelStyle == bsNone)
        change = 2;
    else if (style == bsNone)
        change = -2;
    m_bevelStyle = style;
    // The plain size change: the box count stays.
    resize(width() + change, height() + change);
    update();
}

void TGauge95::setBoxColor(TColor color)
{
    if (color == m_boxColor)
        return;
    m_boxColor = color;
    update();
}

void TGauge95::setBoxCount(int count)
{
    if (count == m_boxCount)
        return;
    m_boxCount = std::int16_t(std::clamp(count, 1, 32767));
    resizeToBoxes();
    update();
}

void TGauge95::setBoxWidth(int width)
{
    if (width == m_boxWidth)
        return;
    // At least 3, because a box is painted 2 pixels narrower than its pitch and would otherwise
    // vanish.
    m_boxWidth = std::int16_t(std::clamp(width, 3, 32767));
    resizeToBoxes();
    update();
}

void TGauge95::resizeToBoxes()
{
    // Five boxes of 12 in a bevel give 5 * 12 + 3 = 63. The count must be set before this call, as
    // SetBounds works it out again from the width.
    SetBounds(x(), y(), m_boxWidth * m_boxCount + bevelAllowance(), height());
}

void TGauge95::setColor(TColor color)
{
    // The same colour still goes through while the parent's is in use, since the call must also
    // end that.
    if (color == m_color && !m_parentColor)
        return;
    m_color = color;
    m_parentColor = false;
    update();
}

void TGauge95::setParentColor(bool parentColor)
{
    if (parentColor == m_parentColor)
        return;
    m_parentColor = parentColor;
    update();
}

void TGauge95::setMinValue(int value)
{
    if (value == m_minValue)
        return;
    m_minValue = value;
    // Painted at once rather than queued, so the gauge moves even while a long task keeps the
    // event loop waiting.
    repaint();
}

void TGauge95::setMaxValue(int value)
{
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    repaint();
}

void TGauge95::setProgress(int value)
{
    // A value outside the range is dropped, not clamped, so the range has to be set before the
    // progress: with 0 to 100, setting 150 changes nothing.
    if (value == m_progress || value < m_minValue || value > m_maxValue)
        return;
    m_progress = value;
    repaint();
}

void TGauge95::SetBounds(int left, int top, int width, int height)
{
    if (!formLoading()) {
        // 64-bit, so that extreme sizes cannot overflow in the subtractions below.
        const long long e = bevelAllowance();
        long long w = std::max<long long>(width - e, m_boxWidth);
        const long long h = std::max<long long>(height - e - 1, 3);
        // A width of 100 with a bevel leaves 97, which holds 8 boxes of 12. Unaligned, the gauge
        // then shrinks to 96 + 3 = 99; with an alignment it stays 100 and the rest is left empty.
        m_boxCount = std::int16_t(std::min<long long>(w / m_boxWidth, 32767));
        if (m_align == alNone)
            w = m_boxCount * m_boxWidth;
        width = int(std::min<long long>(w + e, QWIDGETSIZE_MAX));
        height = int(std::min<long long>(h + e + 1, QWIDGETSIZE_MAX));
    }
    setGeometry(left, top, width, height);
}

int TGauge95::litBoxCount() const
{
    if (m_maxValue == m_minValue)
        return 0;
    // One division of exact integers: correctly rounded, it never drops a whole box the way
    // percent x count x 0.01 does (1 of 3 with 3 boxes would light none). 64-bit differences,
    // as the 32-bit ones wrap for wide ranges.
    const double n = double(std::int64_t(m_progress) - m_minValue) * m_boxCount /
                     double(std::int64_t(m_maxValue) - m_minValue);
    // Progress can lie below the minimum, as setMinValue does not adjust it.
    if (!(n > 0))
        return 0;
    // Likewise a lowered maximum can leave progress above it; the row is then full.
    if (n >= m_boxCount)
        return m_boxCount;
    return int(n);
}

void TGauge95::paintEvent(QPaintEvent *)
{
    const int w = width(), h = height(), e = bevelAllowance();
    const qreal ratio = devicePixelRatioF();
    QPixmap buffer(QSize(w, h) * ratio);
    if (buffer.isNull())
        throw std::bad_alloc();
    buffer.setDevicePixelRatio(ratio);
    {
        // The inner scope ends this painter before the buffer is drawn to the widget.
        QPainter canvas(&buffer);
        QRect r(0, 0, w, h);
        if (m_bevelStyle != bsNone) {
            QColor first = clBtnShadow.toQColor(palette());
            QColor second = clBtnHighlight.toQColor(palette());
            if (m_bevelStyle == bsRaised)
                std::swap(first, second);
            canvas.fillRect(QRect(0, 0, 1, h - 1), first);
            canvas.fillRect(QRect(0, 0, w - 1, 1), first);
            canvas.fillRect(QRect(w - 1, 0, 1, h), second);
            canvas.fillRect(QRect(0, h - 1, w, 1), second);
            r.adjust(1, 1, -1, -1);
        }
        QColor background;
        if (!m_parentColor)
            background = m_color.toQColor(palette());
        else if (const QWidget *parent = parentWidget())
            background = parent->palette().color(parent->backgroundRole());
        else
            background = palette().color(QPalette::Window);
        canvas.fillRect(r, background);

        const QColor boxColor = (isEnabled() ? m_boxColor : clInactiveCaption).toQColor(palette());
        // One pixel stays free inside the frame: at height 16 with a bevel, a box covers rows 2 to
        // 13. The width less 2 makes the gap between neighbours.
        QRect box(r.left() + 1, r.top() + 1, m_boxWidth - 2, h - e - 1);
        for (int i = litBoxCount(); i > 0; --i) {
            canvas.fillRect(box, boxColor);
            box.translate(m_boxWidth, 0);
        }
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TGauge95::changeEvent(QEvent *event)
{
    // Colours are resolved from the palette and the enabled state while painting, so either change
    // needs a new paint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

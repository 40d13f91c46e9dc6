// TGauge95: the size rule, the box layout and colours in rendered pixels, the lit count and
// which setters repaint at once.
#include "shared/gauge95.h"

#include <QEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {
// Colours that tell every role apart in a rendered gauge.
const QColor Shadow(100, 100, 100), Light(255, 255, 255), Highlight(10, 20, 200),
    Greyed(150, 150, 170), Base(250, 250, 240), Face(200, 200, 190), ParentBack(230, 220, 210);

// A parent with those colours; the gauge inherits them and takes the parent's background.
class GaugeTest : public ::testing::Test
{
protected:
    // The palette is set on the parent before the gauge exists. The gauge is the parent's child,
    // which deletes it, so the fixture needs no destructor.
    GaugeTest()
    {
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Dark, Shadow);
        palette.setColor(QPalette::Light, Light);
        palette.setColor(QPalette::Highlight, Highlight);
        palette.setColor(QPalette::Disabled, QPalette::Highlight, Greyed);
        palette.setColor(QPalette::Base, Base);
        palette.setColor(QPalette::Button, Face);
        palette.setColor(QPalette::Window, ParentBack);
        parent.setPalette(palette);
        parent.resize(400, 100);
        gauge = new TGauge95(&parent);
    }

    // One character per pixel: s shadow, h button highlight, X highlight, i greyed, w window,
    // b parent background, r red, ? anything else.
    static char classify(QColor c)
    {
        // f is the button face. It differs from b, so a gauge painted in the button colour instead
        // of its parent's background shows up in an expected row.
        const std::pair<QColor, char> known[] = {
            {Shadow, 's'}, {Light, 'h'}, {Highlight, 'X'},  {Greyed, 'i'},
            {Base, 'w'},   {Face, 'f'},  {ParentBack, 'b'}, {QColor(255, 0, 0), 'r'},
        };
        // rgb() leaves out alpha and the way the colour is stored, so only red, green and blue
        // decide the match.
        for (const auto &[color, ch] : known)
            if (color.rgb() == c.rgb())
                return ch;
        return '?';
    }
    std::string row(int y) const
    {
        // grab() renders the widget even when it was never shown, so these tests need no window on
        // the screen. The index is an image pixel, which equals a widget pixel at a device pixel
        // ratio of 1.
        const QImage image = gauge->grab().toImage();
        std::string s;
        for (int x = 0; x < image.width(); ++x)
            s += classify(image.pixelColor(x, y));
        return s;
    }
    std::string column(int x) const
    {
        const QImage image = gauge->grab().toImage();
        std::string s;
        for (int y = 0; y < image.height(); ++y)
            s += classify(image.pixelColor(x, y));
        return s;
    }
    // Lit boxes counted in the picture, each sampled at its middle.
    int litInPicture() const
    {
        const QImage image = gauge->grab().toImage();
        // A bevel takes one more pixel on the left: the first box begins at x 2 with a frame and
        // at x 1 without.
        const int first = gauge->BevelStyle() == bsNone ? 1 : 2;
        int lit = 0;
        for (int i = 0; i < gauge->BoxCount(); ++i) {
            // The last two pixels of a box width are the gap, so the middle is taken over the
            // rest. With a width of 12 and a bevel, box 0 is sampled at 2 + 0 + 5 = 7 and box 1 at
            // 19.
            const QPoint middle(first + i * gauge->BoxWidth() + (gauge->BoxWidth() - 2) / 2,
                                image.height() / 2);
            // Only the highlight colour counts as lit, so this works for an enabled gauge that
            // keeps its default box colour.
            if (image.pixelColor(middle) == Highlight)
                ++lit;
        }
        return lit;
    }

    QWidget parent;
    // Read by row(), column() and litInPicture(). Some tests point it at a local gauge for a
    // while; the parent still owns the one made in the constructor.
    TGauge95 *gauge;
};

std::string times(int n, const std::string &s)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    // Returning false passes the event on, so the widget still paints what is counted here.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};
} // namespace

TEST_F(GaugeTest, ConstructedAs20BoxesInALoweredBevel)
{
    // 20 boxes of 12 pixels and 3 for the bevel and the margin give 243.
    EXPECT_EQ(gauge->size(), QSize(243, 24));
    EXPECT_EQ(gauge->BoxCount(), 20);
    EXPECT_EQ(gauge->BoxWidth(), 12);
    EXPECT_EQ(gauge->BevelStyle(), bsLowered);
    EXPECT_EQ(gauge->BoxColor(), clHighlight);
    EXPECT_TRUE(gauge->ParentColor());
    EXPECT_EQ(gauge->MinValue(), 0);
    EXPECT_EQ(gauge->MaxValue(), 100);
    EXPECT_EQ(gauge->Progress(), 0);
    EXPECT_TRUE(gauge->testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(GaugeTest, SizeRuleSnapsToWholeBoxesAndSetsTheCount)
{
    struct Case
    {
        TBevelStyle bevel;
        TAlign align;
        int width, height;
        int count, expectedWidth, expectedHeight;
    };
    // With a bevel the count is (width - 3) / 12 rounded down, and the width becomes count * 12 +
    // 3: 100 gives 97 / 12 = 8 boxes and 99 pixels. Without one the 3 becomes 1, so 100 gives 97.
    // At least one box and a height of 7, or 5 without a bevel, remain. The aligned cases keep a
    // width that is not a whole number of boxes, 100 for alTop, but still obey the minimums.
    const Case cases[] = {
        {bsLowered, alNone, 63, 16, 5, 63, 16},   {bsLowered, alNone, 100, 24, 8, 99, 24},
        {bsLowered, alNone, 5, 24, 1, 15, 24},    {bsLowered, alNone, 63, 2, 5, 63, 7},
        {bsRaised, alNone, 279, 24, 23, 279, 24}, {bsNone, alNone, 100, 24, 8, 97, 24},
        {bsNone, alNone, 63, 2, 5, 61, 5},        {bsNone, alNone, -40, -40, 1, 13, 5},
        {bsLowered, alTop, 100, 24, 8, 100, 24},  {bsLowered, alClient, 5, 2, 1, 15, 7},
    };
    for (const Case &c : cases) {
        TGauge95 g(&parent);
        // Bevel and alignment come before the bounds, because the size rule depends on both.
        g.setBevelStyle(c.bevel);
        g.setAlign(c.align);
        g.SetBounds(7, 9, c.width, c.height);
        SCOPED_TRACE(testing::Message() << "bevel " << c.bevel << " align " << c.align << " "
                                        << c.width << " x " << c.height);
        EXPECT_EQ(g.BoxCount(), c.count);
        EXPECT_EQ(g.geometry(), QRect(7, 9, c.expectedWidth, c.expectedHeight));
    }
    // Height and width set singly go through the same rule: 40 holds (40 - 3) / 12 = 3 boxes, so
    // the width becomes 39, while the height of 30 stays.
    gauge->setHeight(30);
    gauge->setWidth(40);
    EXPECT_EQ(gauge->size(), QSize(39, 30));
    EXPECT_EQ(gauge->BoxCount(), 3);
}

TEST_F(GaugeTest, BoxCountAndBoxWidthResizeWithTheirMinimums)
{
    struct Case
    {
        TBevelStyle bevel;
        std::function<void(TGauge95 &)> set;
        int count, boxWidth, width;
    };
    // The count is raised to at least 1 and the box width to at least 3, and the width follows
    // from both: 20 boxes of 3 pixels need 20 * 3 + 3 = 63, one box of 12 needs 15.
    const Case cases[] = {
        {bsLowered, [](TGauge95 &g) { g.setBoxCount(5); }, 5, 12, 63},
        {bsLowered, [](TGauge95 &g) { g.setBoxCount(23); }, 23, 12, 279},
        {bsNone, [](TGauge95 &g) { g.setBoxCount(5); }, 5, 12, 61},
        {bsLowered, [](TGauge95 &g) { g.setBoxCount(0); }, 1, 12, 15},
        {bsLowered, [](TGauge95 &g) { g.setBoxCount(-7); }, 1, 12, 15},
        {bsLowered, [](TGauge95 &g) { g.setBoxWidth(1); }, 20, 3, 63},
        {bsRaised, [](TGauge95 &g) { g.setBoxWidth(10); }, 20, 10, 203},
    };
    for (const Case &c : cases) {
        TGauge95 g(&parent);
        g.setBevelStyle(c.bevel);
        // 16 is above the minimum height for either bevel, so the size check below also shows that
        // the setters leave the height alone.
        g.setHeight(16);
        c.set(g);
        SCOPED_TRACE(testing::Message() << "count " << c.count << " box width " << c.boxWidth);
        EXPECT_EQ(g.BoxCount(), c.count);
        EXPECT_EQ(g.BoxWidth(), c.boxWidth);
        EXPECT_EQ(g.size(), QSize(c.width, 16));
    }
}

TEST_F(GaugeTest, BevelSwitchChangesTheSizeButNotTheCount)
{
    struct Case
    {
        TBevelStyle from, to;
        int change;
    };
    // Lowered and raised frames take the same room, so only a switch to or from bsNone changes the
    // size, by 2 in each direction: five boxes go from 63 to 61 pixels wide.
    const Case cases[] = {
        {bsLowered, bsNone, -2}, {bsNone, bsRaised, 2}, {bsLowered, bsRaised, 0},
        {bsRaised, bsNone, -2},  {bsNone, bsNone, 0},
    };
    for (const Case &c : cases) {
        TGauge95 g(&parent);
        g.setBevelStyle(c.from);
        g.setBoxCount(5);
        const QSize before = g.size();
        g.setBevelStyle(c.to);
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        EXPECT_EQ(g.size(), before + QSize(c.change, c.change));
        EXPECT_EQ(g.BoxCount(), 5);
        EXPECT_EQ(g.BevelStyle(), c.to);
    }
    // A stored size that the size rule would have changed stays off the rule too.
    {
        // The block ends the loading before the bevel is switched. The gauge then holds 20 boxes
        // in a width of 100, where the rule would have allowed 8.
        TGauge95::FormLoading loading;
        gauge->SetBounds(0, 0, 100, 30);
    }
    // The switch only takes 2 off each side of the stored 100 x 30; it neither snaps the width nor
    // counts the boxes anew.
    gauge->setBevelStyle(bsNone);
    EXPECT_EQ(gauge->size(), QSize(98, 28));
    EXPECT_EQ(gauge->BoxCount(), 20);
}

TEST_F(GaugeTest, FormLoadingTakesTheStoredSizeAsItIs)
{
    {
        TGauge95::FormLoading outer;
        {
            // Loading nests: the end of the inner object must not end the outer one, or the bounds
            // set next would be snapped.
            TGauge95::FormLoading inner;
        }
        gauge->SetBounds(3, 4, 100, 2);
        EXPECT_EQ(gauge->geometry(), QRect(3, 4, 100, 2));
        EXPECT_EQ(gauge->BoxCount(), 20);
        gauge->setBoxCount(5); // the stored count sets the width
        EXPECT_EQ(gauge->geometry(), QRect(3, 4, 63, 2));
    }
    EXPECT_FALSE(TGauge95::formLoading());
    // The same bounds as before, now under the rule: 97 / 12 = 8 boxes make the width 99, and the
    // height rises from 2 to 7.
    gauge->SetBounds(3, 4, 100, 2);
    EXPECT_EQ(gauge->geometry(), QRect(3, 4, 99, 7));
    EXPECT_EQ(gauge->BoxCount(), 8);
}

namespace {

using GaugeSetup = std::function<void(TGauge95 &)>;

// Five boxes lit, lowered (the design's look).
void lowered5(TGauge95 &g)
{
    g.SetBounds(0, 0, 63, 16);
    g.setProgress(100);
}

// Five boxes lit, then a change.
GaugeSetup lowered5Then(GaugeSetup change)
{
    // The change is captured by value, since the returned function is kept in PixelCases long
    // after this call has ended.
    return [change](TGauge95 &g) {
        lowered5(g);
        change(g);
    };
}

// One row or column of a gauge, as row() and column() spell it.
struct PixelCase
{
    const char *name;
    GaugeSetup setup;
    bool isRow;
    int index;
    std::string expected;
};

// One lit box of the default width 12: ten coloured pixels, then a gap of two. It must stay above
// PixelCases, which uses it while both are initialised at program start, in the order they are
// defined.
const std::string Box10 = std::string(10, 'X') + "bb";

// The middle row of five lowered boxes reads: frame, one pixel of margin, five times Box10, frame,
// which is 1 + 1 + 60 + 1 = 63. The corners matter too: the right and bottom edges own the ones
// they share with the top and left edges, so the top row is 62 s and one h.
const PixelCase PixelCases[] = {
    {"lowered, middle row", lowered5, true, 8, "sb" + times(5, Box10) + "h"},
    {"lowered, first box column", lowered5, false, 2, "sb" + std::string(12, 'X') + "bh"},
    {"lowered, gap column", lowered5, false, 12, "s" + std::string(14, 'b') + "h"},
    {"lowered, top row", lowered5, true, 0, std::string(62, 's') + "h"},
    {"lowered, bottom row", lowered5, true, 15, std::string(63, 'h')},
    {"lowered, left column", lowered5, false, 0, std::string(15, 's') + "h"},
    {"lowered, right column", lowered5, false, 62, std::string(16, 'h')},
    {"raised, top row", lowered5Then([](TGauge95 &g) { g.setBevelStyle(bsRaised); }), true, 0,
     std::string(62, 'h') + "s"},
    {"raised, middle row", lowered5Then([](TGauge95 &g) { g.setBevelStyle(bsRaised); }), true, 8,
     "hb" + times(5, Box10) + "s"},
    {"no bevel, middle row", lowered5Then([](TGauge95 &g) { g.setBevelStyle(bsNone); }), true, 7,
     "b" + times(5, Box10)},
    {"no bevel, first box column", lowered5Then([](TGauge95 &g) { g.setBevelStyle(bsNone); }),
     false, 1, "b" + std::string(12, 'X') + "b"},
    {"half full",
     [](TGauge95 &g) {
         g.SetBounds(0, 0, 63, 16);
         // Half of five boxes is 2.5, and only whole boxes light up. The other three leave 3 * 12
         // = 36 pixels of background.
         g.setProgress(50);
     },
     true, 8, "sb" + times(2, Box10) + std::string(36, 'b') + "h"},
    {"empty", [](TGauge95 &g) { g.SetBounds(0, 0, 63, 16); }, true, 8,
     "s" + std::string(61, 'b') + "h"},
    {"disabled", lowered5Then([](TGauge95 &g) { g.setEnabled(false); }), true, 8,
     "sb" + times(5, std::string(10, 'i') + "bb") + "h"},
    {"red boxes", lowered5Then([](TGauge95 &g) { g.setBoxColor(clRed); }), true, 8,
     "sb" + times(5, std::string(10, 'r') + "bb") + "h"},
    {"own colour", lowered5Then([](TGauge95 &g) { g.setColor(clWindow); }), true, 8,
     "sw" + times(5, std::string(10, 'X') + "ww") + "h"},
    {"own colour, then the parent's again", lowered5Then([](TGauge95 &g) {
         // The button face differs from the parent's background, so the row matches only if
         // setParentColor() really drops the gauge's own colour.
         g.setColor(clBtnFace);
         g.setParentColor(true);
     }),
     true, 8, "sb" + times(5, Box10) + "h"},
    {"boxes one pixel wide",
     [](TGauge95 &g) {
         // The width of 1 is raised to 3, one lit pixel and a gap of two, so five boxes need 18
         // pixels. It has to come before the bounds: at a box width of 12, a width of 18 would
         // give a single box.
         g.setBoxWidth(1);
         g.SetBounds(0, 0, 18, 16);
         g.setProgress(100);
     },
     true, 8, "sb" + times(5, "Xbb") + "h"},
};

} // namespace

TEST_F(GaugeTest, PixelsOfFrameBoxesAndBackground)
{
    for (const PixelCase &c : PixelCases) {
        // A new gauge for each case keeps the bevel, colour or disabled state of one from reaching
        // the next.
        TGauge95 g(&parent);
        c.setup(g);
        gauge = &g;
        EXPECT_EQ(c.isRow ? row(c.index) : column(c.index), c.expected) << c.name;
    }
    // The last local gauge is gone by now, so the pointer must not keep its address.
    gauge = nullptr;
}

TEST_F(GaugeTest, LitBoxCount)
{
    struct Case
    {
        int boxes, min, max, progress;
        // Bounds applied after the progress is set, to leave the value outside the range; an empty
        // one changes nothing.
        std::optional<int> laterMin, laterMax;
        int lit;
    };
    // The lit count is boxes * (progress - min) / (max - min) rounded down: 23 boxes at 75 of 100
    // give 17.25, so 17.
    const Case cases[] = {
        {5, 0, 100, 0, {}, {}, 0},
        {5, 0, 100, 19, {}, {}, 0},
        {5, 0, 100, 20, {}, {}, 1},
        {5, 0, 100, 50, {}, {}, 2},
        {5, 0, 100, 63, {}, {}, 3},
        {5, 0, 100, 100, {}, {}, 5},
        {23, 0, 100, 25, {}, {}, 5},
        {23, 0, 100, 50, {}, {}, 11},
        {23, 0, 100, 75, {}, {}, 17},
        {23, 0, 100, 100, {}, {}, 23},
        {3, 0, 3, 1, {}, {}, 1},  // a whole box is never lost to rounding
        {12, 0, 6, 1, {}, {}, 2}, // likewise
        {5, -100, 100, 0, {}, {}, 2},
        {5, INT_MIN, INT_MAX, 0, {}, {}, 2}, // the range does not wrap at 32 bits
        {5, INT_MIN, INT_MAX, INT_MAX, {}, {}, 5},
        {5, 0, 100, 80, {}, 50, 5}, // maximum lowered below the value: all boxes
        {5, 0, 100, 30, 40, {}, 0}, // minimum raised above the value: none
        {5, 0, 100, 60, 60, 60, 0}, // an empty range: none
    };
    for (const Case &c : cases) {
        TGauge95 g(&parent);
        g.SetBounds(0, 0, c.boxes * 12 + 3, 16);
        // The range goes first, since setProgress() ignores a value outside the range in force at
        // that moment.
        g.setMinValue(c.min);
        g.setMaxValue(c.max);
        g.setProgress(c.progress);
        if (c.laterMin)
            g.setMinValue(*c.laterMin);
        if (c.laterMax)
            g.setMaxValue(*c.laterMax);
        gauge = &g;
        SCOPED_TRACE(testing::Message() << c.progress << " in " << g.MinValue() << ".."
                                        << g.MaxValue() << " with " << c.boxes << " boxes");
        // Moving a bound past the value does not change the value: 80 is still 80 when the maximum
        // drops to 50.
        EXPECT_EQ(g.Progress(), c.progress);
        // The count the gauge reports and the boxes it paints are checked apart, so that neither
        // can drift from the other.
        EXPECT_EQ(g.litBoxCount(), c.lit);
        EXPECT_EQ(litInPicture(), c.lit);
    }
    gauge = nullptr;
}

TEST_F(GaugeTest, SystemColoursAreLookedUpWhenPainting)
{
    gauge->SetBounds(0, 0, 63, 16);
    gauge->setProgress(100);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    // The gauge is already set up when the palette changes and its box colour is not set again, so
    // red boxes show that clHighlight is resolved at paint time.
    parent.setPalette(palette);
    EXPECT_EQ(row(8), "sb" + times(5, std::string(10, 'r') + "bb") + "h");
}

// Shown, so that repaint() really paints before it returns.
class ShownGaugeTest : public GaugeTest
{
protected:
    void SetUp() override
    {
        gauge->SetBounds(0, 0, 63, 16);
        gauge->setProgress(40);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QTest::qWait(50);
        // The filter goes in last, after the window is exposed and has settled, so the paints of
        // the first showing are not counted.
        gauge->installEventFilter(&paints);
    }
    PaintCounter paints;
};

TEST_F(ShownGaugeTest, ValueSettersRepaintAtOnceTheOthersInvalidate)
{
    struct Case
    {
        const char *name;
        std::function<void(TGauge95 &)> set;
        bool atOnce;
    };
    // The cases run in turn on one gauge and their changes add up. Each has to set a value that
    // differs from the current one, because an unchanged value causes no paint.
    const Case cases[] = {
        {"Progress", [](TGauge95 &g) { g.setProgress(60); }, true},
        {"MinValue", [](TGauge95 &g) { g.setMinValue(-10); }, true},
        {"MaxValue", [](TGauge95 &g) { g.setMaxValue(200); }, true},
        {"BoxColor", [](TGauge95 &g) { g.setBoxColor(clRed); }, false},
        {"BoxCount", [](TGauge95 &g) { g.setBoxCount(6); }, false},
        {"BoxWidth", [](TGauge95 &g) { g.setBoxWidth(10); }, false},
        {"BevelStyle", [](TGauge95 &g) { g.setBevelStyle(bsRaised); }, false},
        {"Color", [](TGauge95 &g) { g.setColor(clWindow); }, false},
    };
    for (const Case &c : cases) {
        const int before = paints.count;
        c.set(*gauge);
        // No event has been processed since the setter, so a paint counted here came from inside
        // it. A setter that only invalidates has to wait for the event loop below.
        EXPECT_EQ(paints.count - before, c.atOnce ? 1 : 0) << c.name << " before the event loop";
        QTest::qWait(20);
        EXPECT_GE(paints.count - before, 1) << c.name << " after the event loop";
    }
}

TEST_F(ShownGaugeTest, UnchangedOrOutOfRangeValuesDoNothing)
{
    gauge->setMinValue(10);
    gauge->setMaxValue(90);
    // Lets paints still pending from the two setters above arrive before the count is taken.
    QTest::qWait(20);
    const int before = paints.count;
    // 40 is the current value and the others lie outside 10..90. They are dropped, not clamped:
    // the progress is still 40 afterwards.
    for (int value : {40, 9, 91, 150, -1, INT_MIN, INT_MAX})
        gauge->setProgress(value);
    gauge->setMinValue(10);
    gauge->setMaxValue(90);
    gauge->setBoxColor(clHighlight);
    gauge->setBoxCount(5);
    gauge->setBevelStyle(bsLowered);
    // A repaint that was merely scheduled would arrive during this wait, so an unchanged count
    // rules that out as well.
    QTest::qWait(20);
    EXPECT_EQ(gauge->Progress(), 40);
    EXPECT_EQ(paints.count, before);
    gauge->setProgress(90); // the bounds themselves are in range
    EXPECT_EQ(gauge->Progress(), 90);
    EXPECT_EQ(paints.count, before + 1);
}

// TAboutBox: the control table, the refresh from a fake resource source, the sliding icon and
// the modal run from its one-call entry.
#include "about/aboutbox.h"

#include "platform/desktop/syscolors.h"
#include "shared/gauge95.h"

#include "modal.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {
// Fixed figures, and the order in which they were asked for.
struct FakeResources
{
    std::array<int, 3> figures{};
    // Shared, so that a copy of the fake would record into the same list.
    std::shared_ptr<std::vector<int>> asked = std::make_shared<std::vector<int>>();
    TAboutBox::ResourceSource source()
    {
        // The function keeps a pointer to this fake, which must therefore outlive the box that
        // uses it. An index outside 0 to 2 makes at() throw.
        return [this](int which) {
            asked->push_back(which);
            return figures.at(which);
        };
    }
};

// Searches the whole tree below the box, not just its direct children. A missing widget fails the
// test but does not stop it, so a caller that goes on to use the null result would crash.
template <typename T = QWidget> T *child(QWidget &box, const char *name)
{
    T *widget = box.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The colours of the lit boxes in the picture, one per lit box.
std::vector<QColor> litColours(TGauge95 *gauge)
{
    // grab() paints the widget into a picture even though the box was never shown.
    const QImage image = gauge->grab().toImage();
    const QColor background = image.pixelColor(1, gauge->height() / 2); // inside the frame
    std::vector<QColor> lit;
    for (int i = 0; i < gauge->BoxCount(); ++i) {
        // Box i starts at column 2 + 12 * i and is 10 wide, so the extra 5 lands in its middle:
        // columns 7, 19, 31, 43 and 55 for five boxes. This holds only for boxes of width 12
        // inside a bevel.
        const QColor c = image.pixelColor(2 + i * 12 + 5, gauge->height() / 2);
        if (c != background)
            lit.push_back(c);
    }
    return lit;
}
} // namespace

namespace {

// The geometry is relative to the named parent, so moving a panel does not change the entries of
// what it holds.
struct Place
{
    const char *name, *parent;
    QRect geometry;
};
// The three panels fill the designed box without a gap: 81 + 325 = 406 across and 162 + 48 = 210
// down. A gauge's 63 is five boxes of 12 plus 3 for the bevel.
const Place Places[] = {
    {"Panel1", "AboutBox", {81, 0, 325, 162}}, {"Panel2", "AboutBox", {0, 0, 81, 162}},
    {"Panel3", "AboutBox", {0, 162, 406, 48}}, {"ProductName", "Panel1", {0, 1, 315, 24}},
    {"Version", "Panel1", {0, 26, 315, 23}},   {"Copyright", "Panel1", {0, 58, 315, 31}},
    {"Comments", "Panel1", {0, 102, 315, 65}}, {"Image2", "Panel1", {0, 8, 105, 105}},
    {"Image1", "Panel2", {8, 8, 65, 87}},      {"ProgramIcon", "Panel2", {16, 16, 32, 32}},
    {"GSYS", "Panel3", {19, 25, 63, 16}},      {"GGDI", "Panel3", {91, 25, 63, 16}},
    {"GUSER", "Panel3", {163, 25, 63, 16}},    {"OKButton", "Panel3", {334, 12, 65, 33}},
};

struct Face
{
    const char *name;
    int pixels;
    bool bold, italic;
    QColor colour;
};
const QColor Navy(0, 0, 128), Black(0, 0, 0);
const Face Faces[] = {
    {"ProductName", 15, true, true, Navy}, {"Version", 13, false, false, Navy},
    {"Copyright", 13, false, false, Navy}, {"Comments", 13, false, false, Navy},
    {"Lsys", 11, false, false, Black},     {"LGDI", 11, false, false, Black},
    {"LUSER", 11, false, false, Black},
};

void expectPlacesAsDesigned(TAboutBox &box)
{
    for (const Place &p : Places) {
        QWidget *w = child(box, p.name);
        // A fatal assertion leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
    }
    for (const char *name : {"Lsys", "LGDI", "LUSER"}) {
        QLabel *label = child<QLabel>(box, name);
        // The width depends on the font, so the three captions are compared with their own size
        // hint instead of a fixed size in the table.
        EXPECT_EQ(label->size(), label->sizeHint()) << name << " is sized to its text";
    }
    EXPECT_EQ(child<QLabel>(box, "Lsys")->pos(), QPoint(19, 8));
    EXPECT_EQ(child<QLabel>(box, "LGDI")->pos(), QPoint(91, 8));
    EXPECT_EQ(child<QLabel>(box, "LUSER")->pos(), QPoint(163, 8));
}

void expectFacesAsDesigned(TAboutBox &box)
{
    for (const Face &f : Faces) {
        QLabel *label = child<QLabel>(box, f.name);
        // QFontInfo tells which font is really used, not which was asked for, so these checks need
        // Liberation Sans to be installed.
        const QFontInfo info(label->font());
        EXPECT_EQ(info.family(), "Liberation Sans") << f.name << " in Arial's metric twin";
        EXPECT_EQ(info.pixelSize(), f.pixels) << f.name;
        EXPECT_EQ(info.bold(), f.bold) << f.name;
        EXPECT_EQ(info.italic(), f.italic) << f.name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), f.colour) << f.name;
    }
    EXPECT_EQ(QFontInfo(box.font()).pixelSize(), 13);
}

} // namespace

// The settings file is named on a line under the designed box, which keeps its layout above it;
// a path too long for the line keeps both ends and shows whole in the tooltip.
TEST(AboutBox, NamesTheSettingsFileUnderTheDesignedBox)
{
    const QString shortPath = "/home/me/SiteLark/sitelark.ini";
    const QString longPath = "/home/me/" + QString(80, 'd') + "/SiteLark/sitelark.ini";
    // Each path gets a fresh box, so the second result owes nothing to the first.
    for (const QString &path : {shortPath, longPath}) {
        TAboutBox box(nullptr, [](int) { return 0; });
        box.setSettingsFile(path);
        auto *line = child<QLabel>(box, "SettingsFile");
        // The box is never shown, so isVisible() would be false here; isVisibleTo() asks whether
        // the line would appear along with the box.
        EXPECT_TRUE(line->isVisibleTo(&box));
        EXPECT_EQ(line->toolTip(), "Settings file: " + path);
        if (path == shortPath) {
            EXPECT_EQ(line->text(), line->toolTip());
        } else {
            EXPECT_TRUE(line->text().startsWith("Settings file: /home/me/"));
            EXPECT_TRUE(line->text().endsWith("sitelark.ini"));
            // The shortened text has to fit the label as measured in its own font, wherever the
            // cut was made.
            EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
        }
        // The line adds 22 to the designed height of 210 and starts 2 pixels below it.
        EXPECT_EQ(box.size(), QSize(406, 232));
        EXPECT_EQ(line->geometry().top(), 212);
        ASSERT_NO_FATAL_FAILURE(expectPlacesAsDesigned(box));
    }
    // Without setSettingsFile the line stays hidden.
    TAboutBox plain(nullptr, [](int) { return 0; });
    EXPECT_FALSE(child<QLabel>(plain, "SettingsFile")->isVisibleTo(&plain));
}

TEST(AboutBox, ControlsAsDesigned)
{
    TAboutBox box(nullptr, [](int) { return 0; });
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_EQ(box.windowTitle(), "About Sitelark");
    EXPECT_EQ(box.size(), QSize(406, 210));
    // Equal minimum and maximum sizes keep the user from resizing the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_FALSE(box.windowIcon().isNull());
    // Stops here when a designed widget is missing, before the lines below use one.
    ASSERT_NO_FATAL_FAILURE(expectPlacesAsDesigned(box));
    EXPECT_EQ(child<QLabel>(box, "Image1")->pixmap().size(), QSize(65, 87));
    EXPECT_EQ(child<QLabel>(box, "ProgramIcon")->pixmap().size(), QSize(32, 32));
    expectFacesAsDesigned(box);
    EXPECT_TRUE(child<QLabel>(box, "Comments")->wordWrap());
    EXPECT_FALSE(child<QPushButton>(box, "OKButton")->icon().isNull());
}

TEST(AboutBox, DesignedStateUntilTheFirstTick)
{
    // Declared before the box, so it is destroyed after it.
    FakeResources fake;
    TAboutBox box(nullptr, fake.source());
    EXPECT_EQ(child<QLabel>(box, "Lsys")->text(), "System");
    EXPECT_EQ(child<QLabel>(box, "LGDI")->text(), "GDI");
    EXPECT_EQ(child<QLabel>(box, "LUSER")->text(), "User");
    struct Gauge
    {
        const char *name;
        int progress;
        bool parentColor;
        // Half of five boxes is 2.5, and a box that is not fully reached stays dark, hence 2 for a
        // progress of 50.
        size_t lit;
    };
    for (const Gauge &g :
         {Gauge{"GSYS", 50, false, 2}, Gauge{"GGDI", 0, true, 0}, Gauge{"GUSER", 0, true, 0}}) {
        auto *gauge = child<TGauge95>(box, g.name);
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->BoxCount(), 5) << g.name;
        EXPECT_EQ(gauge->size(), QSize(63, 16)) << g.name;
        EXPECT_EQ(gauge->Progress(), g.progress) << g.name;
        EXPECT_EQ(gauge->ParentColor(), g.parentColor) << g.name;
        EXPECT_EQ(litColours(gauge).size(), g.lit) << g.name;
    }
    auto *gsys = child<TGauge95>(box, "GSYS");
    EXPECT_EQ(gsys->Color(), clBtnFace);
    // The fifth box ends at column 59 and the frame is at column 62, so column 60 shows the
    // gauge's own background.
    EXPECT_EQ(gsys->grab().toImage().pixelColor(60, 8), GetSysColor(SystemColor::BtnFace));
    auto *timer = box.findChild<QTimer *>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    // Neither building the box nor painting its gauges may ask for a figure; that waits for the
    // first tick.
    EXPECT_TRUE(fake.asked->empty());
}

TEST(AboutBox, RefreshShowsEachFigureAsLabelAndGauge)
{
    const QColor highlight = GetSysColor(SystemColor::Highlight), red(255, 0, 0);
    struct Case
    {
        std::array<int, 3> figures;
        std::array<const char *, 3> labels;
        std::array<size_t, 3> lit;
        std::array<TColor, 3> boxColours;
    };
    // The figures sit at the edges of both rules. For the boxes, 19 gives 0.95 and lights none, 20
    // gives exactly 1, and 99 gives 4.95 and lights 4. For the colour, 49 is red and 50 is not.
    const Case cases[] = {
        {{63, 49, 19},
         {"System 63%", "GDI 49%", "User 19%"},
         {3, 2, 0},
         {clHighlight, clRed, clRed}},
        {{100, 50, 20},
         {"System 100%", "GDI 50%", "User 20%"},
         {5, 2, 1},
         {clHighlight, clHighlight, clRed}},
        {{0, 99, 40}, {"System 0%", "GDI 99%", "User 40%"}, {0, 4, 2}, {clRed, clHighlight, clRed}},
    };
    const char *labels[] = {"Lsys", "LGDI", "LUSER"};
    const char *gauges[] = {"GSYS", "GGDI", "GUSER"};
    for (const Case &c : cases) {
        FakeResources fake;
        fake.figures = c.figures;
        TAboutBox box(nullptr, fake.source());
        // Called directly, so that the test neither waits a second nor depends on the event loop.
        box.Timer1Timer();
        // One tick asks once for each figure, in this order. The constants also serve as indexes
        // into the fake's figures.
        EXPECT_EQ(*fake.asked,
                  (std::vector<int>{GFSR_SYSTEMRESOURCES, GFSR_GDIRESOURCES, GFSR_USERRESOURCES}));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(c.labels[i]);
            QLabel *label = child<QLabel>(box, labels[i]);
            EXPECT_EQ(label->text(), c.labels[i]);
            EXPECT_EQ(label->size(), label->sizeHint());
            auto *gauge = child<TGauge95>(box, gauges[i]);
            EXPECT_EQ(gauge->Progress(), c.figures[i]);
            EXPECT_EQ(gauge->BoxColor(), c.boxColours[i]);
            // The gauge stores a TColor, while the picture holds real colours, so the expected one
            // is translated here.
            const QColor expected = c.boxColours[i] == clRed ? red : highlight;
            const std::vector<QColor> lit = litColours(gauge);
            // The count is checked on its own because with no lit boxes the loop below compares
            // nothing.
            EXPECT_EQ(lit.size(), c.lit[i]);
            for (const QColor &colour : lit)
                EXPECT_EQ(colour, expected);
        }
    }
}

TEST(AboutBox, IconSlidesDownInEighteenTicksAndStartsOver)
{
    TAboutBox box(nullptr, [](int) { return 70; });
    auto *icon = child<QLabel>(box, "ProgramIcon");
    box.FormActivate();
    // Activation takes the icon from its designed place at (16, 16) to the start of its slide and
    // narrows it from 32 to 30.
    EXPECT_EQ(icon->geometry(), QRect(8, 95, 30, 32));
    std::vector<int> tops{icon->y()};
    for (int tick = 0; tick < 18; ++tick) {
        box.Timer1Timer();
        tops.push_back(icon->y());
        EXPECT_EQ(icon->x(), 8);
    }
    // Steps of 4 from 95 reach 163 after 17 ticks, and the 18th goes back to 95. With the starting
    // place that makes 19 entries in both lists.
    std::vector<int> expected;
    for (int top = 95; top <= 163; top += 4)
        expected.push_back(top);
    expected.push_back(95);
    EXPECT_EQ(tops, expected);

    // Two ticks bring the icon to 103, so the reset that follows can be told from an icon that
    // never moved.
    box.Timer1Timer();
    box.Timer1Timer();
    box.FormActivate(); // activated again: back at the start
    EXPECT_EQ(icon->geometry(), QRect(8, 95, 30, 32));
}

TEST(AboutBox, ActivationSetsTheTexts)
{
    TAboutBox box(nullptr, [](int) { return 0; });
    // The box is not shown in this test, so the activation is called by hand.
    box.FormActivate();
    EXPECT_EQ(child<QLabel>(box, "ProductName")->text(), "SITElark V 1.0 for Windows");
    EXPECT_EQ(child<QLabel>(box, "Version")->text(), "17/02/1996");
    const QStringList notice = child<QLabel>(box, "Copyright")->text().split('\n');
    ASSERT_EQ(notice.size(), 2);
    EXPECT_TRUE(notice[0].contains("1995") && notice[0].contains("1996"))
        << notice[0].toStdString();
    const QStringList contact = child<QLabel>(box, "Comments")->text().split('\n');
    ASSERT_EQ(contact.size(), 2);
    // Each line must be a label, a colon and a mail address in the reserved example domain.
    for (const QString &line : contact)
        EXPECT_TRUE(
            QRegularExpression("^[^:]+: [a-z.]+@([a-z]+\\.)*example\\.org$").match(line).hasMatch())
            << line.toStdString();
}

// The main window's entry: modal, refreshed with the real figures, closed by OK, destroyed.
TEST(AboutBox, ExecuteRunsModallyUntilOk)
{
    QWidget owner;
    owner.show();
    QString firstLabel, tickedLabel, iconTop;
    bool wasModal = false;
    // Set up before execute(), which does not return until the box is closed; the checks inside
    // therefore run while it is open.
    ModalAnswerer answer([&](QWidget *modal) {
        wasModal = modal->isModal() && modal->objectName() == "AboutBox";
        auto *lsys = modal->findChild<QLabel *>("Lsys");
        firstLabel = lsys->text();
        // Waiting this way keeps events running, so the box's own timer can fire. Five seconds
        // leave ample room for its interval of one.
        const bool ticked = QTest::qWaitFor([&] { return lsys->text() != "System"; }, 5000);
        EXPECT_TRUE(ticked);
        tickedLabel = lsys->text();
        iconTop = QString::number(modal->findChild<QLabel *>("ProgramIcon")->y());
        // Ends the modal run, without which execute() below would not return.
        modal->findChild<QPushButton *>("OKButton")->click();
    });
    TAboutBox::execute(&owner);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(firstLabel, "System");
    // The real figures differ between machines, so any whole percentage from 0 to 100 without
    // leading zeros will do.
    EXPECT_TRUE(QRegularExpression("^System (100|[1-9]?[0-9])%$").match(tickedLabel).hasMatch())
        << tickedLabel.toStdString();
    EXPECT_EQ(iconTop, "99"); // shown at 95, then one tick
    // The box must be gone from its owner's children, not merely hidden, or each opening would
    // leave one behind.
    EXPECT_EQ(owner.findChild<TAboutBox *>(), nullptr);

    // A second opening starts from the stored layout again.
    ModalAnswerer again([&](QWidget *modal) {
        iconTop = QString::number(modal->findChild<QLabel *>("ProgramIcon")->y());
        modal->findChild<QPushButton *>("OKButton")->click();
    });
    TAboutBox::execute(&owner);
    // The variable held "99" from the first run, so "95" shows both that the second box was
    // answered and that its slide began afresh.
    EXPECT_EQ(iconTop, "95");
}

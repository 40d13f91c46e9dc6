// The desktop entry and the icon files: valid for the desktop, and the program's own picture.
#include "about/aboutpictures.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
const QString DataDir = QStringLiteral(SITELARK_DATA_DIR);

// The largest difference of one colour channel between two images of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}
} // namespace

TEST(DesktopFiles, EntryPassesTheValidatorAndNamesTheProgramAndItsIcon)
{
    const QString entry = DataDir + QStringLiteral("/sitelark.desktop");
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validator.waitForFinished(30000)) << "desktop-file-validate did not run";
    // Warnings and hints count too: a clean entry prints nothing.
    EXPECT_EQ(validator.exitCode(), 0);
    EXPECT_EQ(validator.readAll().trimmed().toStdString(), "");

    QSettings keys(entry, QSettings::IniFormat);
    keys.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(keys.value("Exec").toString(), "sitelark");
    EXPECT_EQ(keys.value("Icon").toString(), "sitelark");
    EXPECT_EQ(keys.value("Type").toString(), "Application");
}

class IconSize : public ::testing::TestWithParam<int>
{
};

// Each size is the program's picture painted at that size, with a transparent surround, so the
// menu shows what the window shows and a change of the picture cannot leave stale files behind.
TEST_P(IconSize, PngIsTheProgramsPictureAtThatSize)
{
    const int size = GetParam();
    const QString file =
        DataDir + QStringLiteral("/icons/hicolor/%1x%1/apps/sitelark.png").arg(size);
    QImage png;
    ASSERT_TRUE(png.load(file, "PNG")) << file.toStdString();
    EXPECT_EQ(png.size(), QSize(size, size));
    ASSERT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, size - 1)), 0);
    EXPECT_LE(largestDifference(png, sitelarkIconImage(size)), 2)
        << "repaint with: cmake --build build --target icons";
}

INSTANTIATE_TEST_SUITE_P(Hicolor, IconSize, ::testing::Values(16, 22, 24, 32, 48, 64, 128, 256));

TEST(DesktopFiles, ScalableIconIsWellFormedSvgOnTheSameGrid)
{
    QFile svg(DataDir + QStringLiteral("/icons/hicolor/scalable/apps/sitelark.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name().toString(), "svg");
    EXPECT_EQ(xml.attributes().value("viewBox").toString(), "0 0 32 32");
    int paths = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("path"))
            ++paths;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(paths, 4); // page, fold, text lines, arrow
}

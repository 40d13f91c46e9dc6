// The Windows system colours and the colour value that is either RGB or one of them.
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// The named system colours the system draws with.
enum class SystemColor : std::uint8_t
{
    Highlight,
    Window,
    BtnFace,
    BtnShadow,
    BtnHighlight,
    InactiveCaption,
    AppWorkspace,
};

// The colour a system colour stands for in `palette`.
QColor GetSysColor(SystemColor color, const QPalette &palette);
// The same in the application's palette.
QColor GetSysColor(SystemColor color);

// A colour as the old forms stored it: an RGB value or a reference to a system colour that is
// looked up only when drawing, so it follows palette changes.
class TColor
{
public:
    constexpr TColor() = default;
    TColor(const QColor &rgb)
        : m_value(rgbValue(rgb.red(), rgb.green(), rgb.blue()))
    {}

    static constexpr TColor fromRgb(int red, int green, int blue)
    {
        return TColor(rgbValue(red, green, blue));
    }
    static constexpr TColor fromSystem(SystemColor color)
    {
        return TColor(SystemFlag | std::uint32_t(color));
    }

    constexpr bool isSystem() const { return (m_value & SystemFlag) != 0; }
    QColor toQColor(const QPalette &palette) const;

    friend constexpr bool operator==(TColor, TColor) = default;

private:
    static constexpr std::uint32_t SystemFlag = 0x80000000u;
    static constexpr std::uint32_t rgbValue(int red, int green, int blue)
    {
        return std::uint32_t(red & 0xff) | std::uint32_t(green & 0xff) << 8 |
               std::uint32_t(blue & 0xff) << 16;
    }
    constexpr explicit TColor(std::uint32_t value)
        : m_value(value)
    {}

    std::uint32_t m_value = 0;
};

inline constexpr TColor clHighlight = TColor::fromSystem(SystemColor::Highlight);
inline constexpr TColor clWindow = TColor::fromSystem(SystemColor::Window);
inline constexpr TColor clBtnFace = TColor::fromSystem(SystemColor::BtnFace);
inline constexpr TColor clBtnShadow = TColor::fromSystem(SystemColor::BtnShadow);
inline constexpr TColor clBtnHighlight = TColor::fromSystem(SystemColor::BtnHighlight);
inline constexpr TColor clInactiveCaption = TColor::fromSystem(SystemColor::InactiveCaption);
inline constexpr TColor clAppWorkSpace = TColor::fromSystem(SystemColor::AppWorkspace);
inline constexpr TColor clBlack = TColor::fromRgb(0, 0, 0);
inline constexpr TColor clNavy = TColor::fromRgb(0, 0, 128);
inline constexpr TColor clRed = TColor::fromRgb(255, 0, 0);

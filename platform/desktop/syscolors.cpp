// The system colour table: each Windows colour is a role of the Qt palette.
#include "syscolors.h"

#include <QGuiApplication>

#include <array>

namespace {
struct Entry
{
    SystemColor color;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Qt has no caption colours; the greyed selection colour is what an inactive title bar
// looked like next to an active one.
constexpr std::array<Entry, 7> Table{{
    {SystemColor::Highlight, QPalette::Active, QPalette::Highlight},
    {SystemColor::Window, QPalette::Active, QPalette::Base},
    {SystemColor::BtnFace, QPalette::Active, QPalette::Button},
    {SystemColor::BtnShadow, QPalette::Active, QPalette::Dark},
    {SystemColor::BtnHighlight, QPalette::Active, QPalette::Light},
    {SystemColor::InactiveCaption, QPalette::Disabled, QPalette::Highlight},
    {SystemColor::AppWorkspace, QPalette::Active, QPalette::Mid},
}};
} // namespace

QColor GetSysColor(SystemColor color, const QPalette &palette)
{
    for (const Entry &entry : Table)
        if (entry.color == color)
            return palette.color(entry.group, entry.role);
    return {};
}

QColor GetSysColor(SystemColor color)
{
    return GetSysColor(color, QGuiApplication::palette());
}

QColor TColor::toQColor(const QPalette &palette) const
{
    if (isSystem())
        return GetSysColor(SystemColor(m_value & ~SystemFlag), palette);
    return QColor(int(m_value & 0xff), int(m_value >> 8 & 0xff), int(m_value >> 16 & 0xff));
}

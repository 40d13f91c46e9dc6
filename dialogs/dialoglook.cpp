// The frame, hints and enabled look shared by the option dialogs.
#include "dialoglook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

// Gives dialogs a common frame, modality, position, field colours and button pictures. The
// functions keep no state and work directly on the widget passed in. prepareDialog ends by running
// describeByHints, so tooltips and any descriptions of a control's own must be set before it; it
// also belongs before showing, because setWindowFlags hides a visible window.
void prepareDialog(QDialog *dialog, bool closeBox)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
    if (dialog->layout())
        dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Application-wide modality would also block the help window that the Help button opens.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    describeByHints(dialog);
}

void centreOnScreen(QWidget *window)
{
    // A dialog with a parent opens on the parent's screen, which matters with several monitors.
    QScreen *screen = window->parentWidget() ? window->parentWidget()->screen()
                                             : QGuiApplication::primaryScreen();
    // Subtracting half the window's size turns the centre into a top left corner: a 400x300 window
    // in a free area of 1920x1040 at 0,0 moves to 959-199, 519-149, that is 760,370.
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void describeByHints(QWidget *window)
{
    for (QWidget *control : window->findChildren<QWidget *>())
        if (!control->toolTip().isEmpty() && control->accessibleDescription().isEmpty())
            control->setAccessibleDescription(control->toolTip());
}

void setEnabledLook(QWidget *field, bool enabled)
{
    field->setEnabled(enabled);
    // The colour comes from the application's palette, not the field's own, whose Base an earlier
    // call has already replaced; otherwise enabling could not bring the normal colour back.
    const QPalette system = QApplication::palette(field);
    const QColor colour =
        system.color(QPalette::Active, enabled ? QPalette::Base : QPalette::Button);
    QPalette palette = field->palette();
    // A disabled field paints from the Disabled group and one in a background window from
    // Inactive, so all three need the colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    field->setPalette(palette);
}

namespace {
// A question mark on a blue disc, for a desktop whose icon theme has no help picture.
QIcon helpPicture()
{
    QIcon icon;
    for (int size : {16, 22, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing below uses a 16-unit grid; at size 32 the factor is 2 and the 14-unit disc
        // covers 28 pixels.
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(QColor(20, 60, 140), 1));
        p.setBrush(QColor(50, 110, 210));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

void setButtonPicture(QAbstractButton *button, ButtonKind kind)
{
    // The desktop's own pictures where its theme has them; ours otherwise.
    switch (kind) {
    case ButtonKind::OK:
        button->setIcon(QIcon::fromTheme(
            QStringLiteral("dialog-ok"),
            button->style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, button)));
        break;
    case ButtonKind::Cancel:
        button->setIcon(QIcon::fromTheme(
            QStringLiteral("dialog-cancel"),
            button->style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, button)));
        break;
    case ButtonKind::Help:
        // The fallback is an ordinary argument, so it is drawn on each call, even when the theme
        // has the icon.
        button->setIcon(QIcon::fromTheme(QStringLiteral("help-contents"), helpPicture()));
        break;
    }
}

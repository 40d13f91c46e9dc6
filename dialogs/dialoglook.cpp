// The frame, hints and enabled look shared by the option dialogs.
#include "dialoglook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QScreen>
#include <QStyle>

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
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->parentWidget() ? window->parentWidget()->screen()
                                             : QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void setHint(QWidget *widget, const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? hint : hint.left(bar);
    widget->setToolTip(shortHint);
    widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    widget->setAccessibleDescription(shortHint);
}

void setEnabledLook(QWidget *field, bool enabled)
{
    field->setEnabled(enabled);
    const QPalette system = QApplication::palette(field);
    const QColor colour =
        system.color(QPalette::Active, enabled ? QPalette::Base : QPalette::Button);
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    field->setPalette(palette);
}

void setButtonPicture(QAbstractButton *button, ButtonKind kind)
{
    static constexpr QStyle::StandardPixmap Pictures[] = {
        QStyle::SP_DialogOkButton, QStyle::SP_DialogCancelButton, QStyle::SP_DialogHelpButton};
    button->setIcon(button->style()->standardIcon(Pictures[int(kind)], nullptr, button));
}

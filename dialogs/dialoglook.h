// What the option dialogs share: their frame, their hints and the enabled look of their fields.
#pragma once

#include <QString>

class QAbstractButton;
class QDialog;
class QWidget;

// A fixed-size modal dialog. Without `closeBox` the title bar has neither a system menu nor a close
// button. The help window stays usable, as the dialog blocks only the window it was opened from.
void prepareDialog(QDialog *dialog, bool closeBox);

// Centres the window on its screen; called as it is shown, when its size is final (a caller may
// have lengthened a label).
void centreOnScreen(QWidget *window);

// A hint "short|long" shows its short part as the tooltip; the long part is kept as the status
// tip, which no dialog displays. The short part also describes the control to assistive tools.
void setHint(QWidget *widget, const QString &hint);

// Enabled exactly while `enabled`, on the window colour then and on the button-face colour
// otherwise.
void setEnabledLook(QWidget *field, bool enabled);

// The pictures of the OK, Cancel and Help buttons.
enum class ButtonKind
{
    OK,
    Cancel,
    Help
};
void setButtonPicture(QAbstractButton *button, ButtonKind kind);

// What the option dialogs share: their frame, their hints and the enabled look of their fields.
#pragma once

#include <QString>

class QAbstractButton;
class QDialog;
class QWidget;

// A fixed-size modal dialog. Without `closeBox` the title bar has neither a system menu nor a close
// button. The help window stays usable, as the dialog blocks only the window it was opened from.
// Its controls are described to assistive tools by their hints (describeByHints).
void prepareDialog(QDialog *dialog, bool closeBox);

// Centres the window on its screen; called as it is shown, when its size is final (a caller may
// have lengthened a label).
void centreOnScreen(QWidget *window);

// A control's hint is its tooltip (in its form); it also describes the control to assistive
// tools, unless the form gives it a description of its own.
void describeByHints(QWidget *window);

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

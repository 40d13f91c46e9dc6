// A user's input for the widget tests: clicking a named button, retyping a field.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Clicks the push button called `name` inside `parent`; fails the test when there is none.
void clickButton(QWidget *parent, const char *name);
// Selects the whole field, deletes it and types `text`, key by key.
void retype(QLineEdit *field, const QString &text);

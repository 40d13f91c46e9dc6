// Whether the window has a display to open on, told before Qt would abort the program.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Empty when a display or a Qt platform is named (the environment, or `-platform` among the
// arguments); otherwise why the window cannot open, for standard error.
QString missingDisplay(const QProcessEnvironment &environment, const QStringList &arguments);

// While it lives, a fatal message from Qt (a display named but out of reach, a platform plugin
// that cannot load) ends the program with that message, what works without a display and status
// 1, instead of an abort and a core file that a user started from a terminal or a script cannot
// act on. Only one lives at a time: it is made around the application object's construction.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;
};

// Starting the user's browser or editor: a program setting plus one name, never through a shell.
#pragma once

#include <QString>

// Splits `programSetting` into program and arguments as a shell splits words, adds `name` as one
// more argument when it is not empty, and starts the program detached. Nothing waits for it and
// no failure is shown; returns whether it started. A name never becomes a command, nor an option:
// one starting with '-' is passed as "./" + name.
bool WinExec(const QString &programSetting, const QString &name);

// CommandProgram: the program started with a command word, run without a window or a display.
#pragma once

#include "cli/commandline.h"

namespace CommandProgram {

// Runs `command` (any kind but Window and HelpFile) and returns the exit status: 0 when
// everything asked succeeded, 1 when a transfer or the server failed, 2 for a usage error, 3 for
// conflicts left unresolved. Makes the application object itself (a QCoreApplication: nothing
// of a window is loaded); `argc` and `argv` are main's.
int run(const Command &command, int &argc, char **argv);

} // namespace CommandProgram

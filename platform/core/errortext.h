// The system's reason for a failed call, worded to follow a message.
#pragma once

#include <QString>

// The text of an errno value with its first letter in lower case ("no space left on device"), so
// that it reads after a colon; empty for 0.
QString errorText(int error);

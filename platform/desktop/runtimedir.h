// The per-user runtime folder the desktop normally announces in XDG_RUNTIME_DIR.
#pragma once

// Under a plain X session nobody sets XDG_RUNTIME_DIR, and Qt warns on every start before it
// falls back to a folder in the temporary directory. Call before the application object: when
// the variable is unset, the same fallback folder ("runtime-" + user name under the temporary
// directory) is made or taken, private to the user (0700), and announced in the variable.
// A name that is not a directory of this user's (a link, someone else's folder) is left alone,
// so that Qt's own check still speaks. Returns whether the variable is set afterwards.
bool prepareRuntimeDir();

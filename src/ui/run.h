#pragma once
// The window's life: built, filled from the settings, opened on the login
// panel, and the message loop until it closes.

#include "config/config.h"
#include "ui/import_window.h"

namespace velmora::ui {

// Returns the program's exit code once the window has closed (or failed to
// build, or a fault ended it).
int Run(config::Config cfg, WindowEnv env);

// Ends the process at once with `code`: workers still running are cut off
// where they stand, and nothing waits for them or tears down under them.
[[noreturn]] void exitNow(int code);

}  // namespace velmora::ui

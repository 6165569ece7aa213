#pragma once
// A failure before any window exists. On Windows the program has no console
// (it is built as a window program), so standard error reaches nobody there:
// the system's own error box says it instead, and the call returns when the
// operator closes it. Elsewhere standard error is where such a line is read,
// and nothing is shown.

#include <string_view>

namespace velmora::platform {

void showStartupError(std::string_view title, std::string_view text);

}  // namespace velmora::platform

#pragma once
// A text dump of the calling thread's stack, for the fault box.

#include <string>

namespace velmora::platform {

// One frame a line, innermost first; empty when the platform gives none.
std::string stackDump();

}  // namespace velmora::platform

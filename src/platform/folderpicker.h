#pragma once
// The shell's folder dialog on Windows. Elsewhere the window uses the
// toolkit's picker; the title check is shared so both refuse the same titles.

#include "platform/osresult.h"

#include <filesystem>
#include <string_view>

namespace velmora::platform {

// A title holding a NUL character is refused: the shell would cut it there.
OsStatus checkDialogTitle(std::string_view title);

#ifdef _WIN32
// Only file-system folders, in the resizable dialog style. The empty path when
// the operator cancels or picks something that is no folder; an error only
// for a bad title or a shell without the two calls. The calls are looked up
// by name in shell32.dll at first use.
OsResult<std::filesystem::path> browseFolder(void* ownerWindow, std::string_view title);
#endif

}  // namespace velmora::platform

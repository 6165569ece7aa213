#pragma once
// The log file "import-log.txt": one time-stamped entry per log call, appended
// by whichever thread logs.

#include "core/timetext.h"

#include <QString>

#include <filesystem>
#include <mutex>
#include <optional>

namespace velmora::app {

// Serialises the appends of every thread; held across one open-write-close
// only, so a slow disk never holds up the window for longer than one line.
extern std::mutex logFileMu;

// The file's folder as the program runs: beside the executable, nullopt when
// that cannot be determined (the line then reaches the log box only).
std::optional<std::filesystem::path> defaultLogFolder();

// Appends "2025-03-07 09:05:03 <line>\n" in one write. A line with breaks
// spans several file lines, only the first timed. Any failure loses the line
// in the file alone: the log must never stop an action.
void appendLogFile(const std::optional<std::filesystem::path>& folder, const core::Clock& clock,
                   const QString& line);

}  // namespace velmora::app

#include "app/log.h"

#include "platform/paths.h"

#include <QFile>

namespace velmora::app {

std::mutex logFileMu;

std::optional<std::filesystem::path> defaultLogFolder() {
    return platform::executableFolder();
}

void appendLogFile(const std::optional<std::filesystem::path>& folder, const core::Clock& clock,
                   const QString& line) {
    std::lock_guard lock(logFileMu);
    if (!folder) return;
    QFile f(*folder / "import-log.txt");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    f.write((core::timeText(clock()) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}

}  // namespace velmora::app

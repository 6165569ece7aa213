#include "demo/demo_folder.h"

#include "config/config.h"
#include "core/fspath.h"
#include "core/gofmt.h"
#include "photo/importer/batch.h"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

// Sets the variable to a folder as the platform layer and the programs this
// one starts read it back: the bytes of the path on Linux, its UTF-16 on
// Windows (through the narrow qputenv it would pass the ANSI code page and
// lose what that lacks).
core::Status putPath(const char* name, const fs::path& path) {
#ifdef _WIN32
    const bool put =
        ::_wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), path.c_str()) == 0;
#else
    const bool put = qputenv(name, QByteArray::fromStdString(path.native()));
#endif
    if (!put) return core::fail(core::gofmt("设置环境变量 %s 失败", QString::fromLatin1(name)));
    return {};
}

}  // namespace

core::Status makeFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        return core::fail(core::gofmt("创建目录 %s 失败: %s", core::pathString(path),
                                      QString::fromStdString(ec.message())));
    }
    return {};
}

core::Status confineTo(const DemoFolder& folder) {
    const std::pair<const char*, fs::path> places[] = {
        {"APPDATA", folder.appData()},           {"TEMP", folder.userTemp()},
        {"LOCALAPPDATA", folder.localAppData()}, {"XDG_DATA_HOME", folder.dataHome()},
        {"VELMORA_KEY_DIR", folder.keys()},      {"TMPDIR", folder.scratch()},
    };
    for (const auto& [name, path] : places) {
        VTRY(makeFolder(path));
        VTRY(putPath(name, path));
    }
    // Otherwise beside the executable, where a real store's cache would be.
    photo::importer::setScanCacheFolderForTesting(folder.root);
    return {};
}

ui::WindowEnv windowEnv(const DemoFolder& folder, ui::DialogService* dialogs) {
    ui::WindowEnv env = ui::productionEnv(dialogs);
    env.saveSettings = [file = folder.settings()](const config::Config& cfg) {
        return config::SaveTo(cfg, file);
    };
    env.logFolder = folder.root;
    return env;
}

}  // namespace velmora::demo

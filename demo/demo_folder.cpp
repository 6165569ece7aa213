#include "demo/demo_folder.h"

#include "config/config.h"
#include "core/fspath.h"
#include "core/gofmt.h"
#include "photo/importer/batch.h"

#include <system_error>
#include <utility>

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

// Sets the variable to the bytes of the path, as the platform layer and the
// programs this one starts read it back.
core::Status putPath(const char* name, const fs::path& path) {
    if (!qputenv(name, QByteArray::fromStdString(path.native())))
        return core::fail(core::gofmt("设置环境变量 %s 失败", QString::fromLatin1(name)));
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

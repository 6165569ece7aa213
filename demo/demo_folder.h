#pragma once
// The one folder a demo run lives in. Everything the window writes, and
// everything its disk cleanup empties, is inside it: the settings file, the
// log, the batch-scan cache, the customer photo roots, the photo server's
// index with its backups and leftovers, and the temporary folders and recycle
// bin the cleanup looks at. A store's real "import-tool.json" beside the
// program, the user's temporary folders and the user's Trash are never
// touched.

#include "ui/import_window.h"

#include <QString>

#include <filesystem>

namespace velmora::ui {
class DialogService;
}

namespace velmora::demo {

struct DemoFolder {
    std::filesystem::path root;

    std::filesystem::path settings() const { return root / "import-tool.json"; }
    // u8: a narrow literal would become a path through the ANSI code page on
    // Windows.
    std::filesystem::path originals() const { return root / "photos" / u8"原片"; }
    std::filesystem::path selections() const { return root / "photos" / u8"选片"; }
    // APPDATA: the photo server's index lies below it, where the program
    // looks for it by default.
    std::filesystem::path appData() const { return root / "appdata"; }
    std::filesystem::path photosJSON() const {
        return appData() / "Tavik" / "Lumidock" / "data" / "photos.json";
    }
    // TEMP and LOCALAPPDATA: the two user temporary folders of the cleanup.
    std::filesystem::path userTemp() const { return root / "temp"; }
    std::filesystem::path localAppData() const { return root / "localappdata"; }
    // XDG_DATA_HOME: the recycle bin the cleanup empties is its "Trash".
    std::filesystem::path dataHome() const { return root / "share"; }
    std::filesystem::path trash() const { return dataHome() / "Trash"; }
    // VELMORA_KEY_DIR: the key that protects the passwords of the settings.
    std::filesystem::path keys() const { return root / "keys"; }
    // TMPDIR: the legacy stand-in's database file. Not a folder the cleanup
    // empties, so a cleanup never pulls the legacy store away.
    std::filesystem::path scratch() const { return root / "run"; }
};

// Makes `path` and the folders above it.
core::Status makeFolder(const std::filesystem::path& path);

// Points the environment variables by which the program finds the folders it
// writes or empties (APPDATA, TEMP, LOCALAPPDATA, XDG_DATA_HOME,
// VELMORA_KEY_DIR, TMPDIR) into `folder`, and the batch-scan cache too, for
// the rest of the process. Makes those folders.
core::Status confineTo(const DemoFolder& folder);

// The program's own window environment, except that the settings are saved to
// the demo's file and the log is written into the demo folder.
ui::WindowEnv windowEnv(const DemoFolder& folder, ui::DialogService* dialogs);

}  // namespace velmora::demo

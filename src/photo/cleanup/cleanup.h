#pragma once
// The one-click disk cleanup: eight items in a fixed order, each reporting
// what it deleted, skipped or could not delete. It never touches the photo
// index, its companions or a customer's photo folder, and it refuses to empty
// a "temporary" folder that is really a drive root, the user's home, the
// program's folder or the index's folder (a stray TEMP=C:\ must not wipe a
// drive).

#include "platform/removal.h"

#include <QList>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::photo::cleanup {

struct Item {
    QString Name;
    QString Detail;
    quint64 Freed = 0;
    bool Skipped = false;
    QString Err;
};

struct Report {
    QList<Item> Items;
    // Freed of the items that neither failed nor were skipped.
    quint64 Total = 0;
};

// Where the cleanup looks. defaultPlaces() reads the environment and the
// system at the time of the call; tests point each at sandbox folders.
struct Places {
    std::optional<std::filesystem::path> userTemp;      // TEMP
    std::optional<std::filesystem::path> localAppData;  // LOCALAPPDATA
    std::optional<std::filesystem::path> systemTemp;
    std::optional<std::filesystem::path> updateCache;
    // Never emptied, nor any folder above them (the index's folder is added
    // by Run).
    std::vector<std::filesystem::path> guarded;
    std::function<platform::OsStatus()> emptyRecycleBin;
    platform::RemoveFault fault;
};
Places defaultPlaces();

Report Run(const std::filesystem::path& photosJSONPath, int keepBaks);
Report Run(const std::filesystem::path& photosJSONPath, int keepBaks, const Places& places);

// True when emptying `folder` would delete one of `guarded` or a drive root.
bool refusedFolder(const std::filesystem::path& folder,
                   const std::vector<std::filesystem::path>& guarded);

}  // namespace velmora::photo::cleanup

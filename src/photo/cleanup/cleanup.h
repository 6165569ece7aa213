#pragma once
// The one-click disk cleanup: eight items in a fixed order, each reporting
// what it deleted, skipped or could not delete. It never touches the photo
// index, its companions or a customer's photo folder, and it refuses to empty
// a "temporary" folder that is really a drive root, the user's home, the
// program's folder or the index's folder (a stray TEMP=C:\ must not wipe a
// drive). By the same rule the server's leftovers are not looked for beside
// an index kept in a drive root, the home or the program's folder (or above
// them): the operator's own files lie there.
//
// Freed is what the deletes free (platform::bytesFreedByRemoving): a link
// counts nothing and its target is never deleted; a file with other hard
// links counts only when its last link goes.
//
// While another copy of the tool holds a live lock on the index (younger than
// photosjson::lockStale), its temporary file and its backups are left alone:
// a save in progress writes the one and may rotate the others. Both items
// are then skipped with "导入进行中（锁文件 <lock> 未过期），本次不清理". The
// lock is only looked at, never taken, so an import starting in the same
// instant is not kept out; within the tool the busy state does that.

#include "core/timetext.h"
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
    core::Clock clock;  // tells a live index lock from a stale one
};
Places defaultPlaces();

Report Run(const std::filesystem::path& photosJSONPath, int keepBaks);
Report Run(const std::filesystem::path& photosJSONPath, int keepBaks, const Places& places);

// True when emptying `folder` would delete one of `guarded` or a drive root.
bool refusedFolder(const std::filesystem::path& folder,
                   const std::vector<std::filesystem::path>& guarded);

}  // namespace velmora::photo::cleanup

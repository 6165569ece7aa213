#pragma once
// The photo import of many orders. ScanBatchOrders checks every order folder
// under the originals root against the store and the legacy store (newest
// order first, complete originals counted without digesting them) and keeps
// the rows in "batch_scan_cache.json" beside the executable, so that a later
// check reuses the counts of orders already imported and LoadScanList can show
// the last check without scanning. ExecuteOrders imports the ticked orders,
// ScanAndImportOrders every order of the root that the store has and that has
// no photos yet; each order exactly as a single import (importer.h).

#include "core/error.h"
#include "core/text.h"
#include "core/timetext.h"
#include "photo/importer/importer.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <vector>

namespace velmora::photo::importer {

struct BatchOrderInfo {
    QString OrderNo;
    QString DirName;  // the order's first folder in name order
    bool FoundInDB = false;
    int OriginalCount = 0;  // complete original trios under all its folders
    int AlbumCount = 0;
    int NegativeCount = 0;
    int SelectionCount = 0;  // photo names of the legacy selections
    int PhotoCount = 0;      // photo rows the store already has
};

struct ScanCache {
    QString Root;  // the originals root it belongs to, compared byte for byte
    QString ScannedAt;
    std::map<QString, BatchOrderInfo, core::byteOrder> Orders;
};

core::Result<std::vector<BatchOrderInfo>> ScanBatchOrders(const std::filesystem::path& root,
                                                          Options opts, const Logf& logf);

struct BatchImportResult {
    int OK = 0;
    int Failed = 0;
    QStringList FailedList;  // in the order met
};
// While another import holds a live lock on the index, or the index is
// empty beside a backup that holds records, nothing is scanned: the cause is
// logged once and every order counts as failed.
BatchImportResult ExecuteOrders(Options opts, const QStringList& orderNos, const Logf& logf);

struct AutoImportResult {
    int Imported = 0;
    int Skipped = 0;  // not in the store, imported before, or nothing to import
    int Failed = 0;
    QStringList FailedList;
};
// Fails before the root is listed, with the lock's text while another import
// holds a live lock on the index, or as CheckEmptyIndex for an emptied index.
core::Result<AutoImportResult> ScanAndImportOrders(Options opts, const Logf& logf);

// The last check of `root`, newest order first; none (and no error) when
// there is no cache file.
core::Result<std::vector<BatchOrderInfo>> LoadScanList(const std::filesystem::path& root);

// The building blocks, for the tests.

std::filesystem::path scanCachePath();
// Tests keep the cache out of the build folder; an empty folder restores
// the one beside the executable.
void setScanCacheFolderForTesting(const std::filesystem::path& folder);
// A fresh cache of `root` whenever the file is missing, unreadable, corrupt
// or of another root.
ScanCache loadScanCache(const QString& root);
// Best effort: a failed write is silent.
void saveScanCache(ScanCache& c, const core::Clock& clock);
QString importStateSuffix(int photoCount);

}  // namespace velmora::photo::importer

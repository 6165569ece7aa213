#pragma once
// What one photo import of an order did: the index it used and the rows it
// made, inserted and skipped.

#include <QString>

#include <filesystem>

namespace velmora::model {

struct ImportResult {
    QString OrderNo;
    std::filesystem::path PhotosJSONPath;
    std::filesystem::path BackupPath;  // empty when no backup was written
    int PhotosScanned = 0;             // photo rows made from complete originals
    int PhotosImported = 0;
    int PhotosSkipped = 0;
    int SelectionsImported = 0;
    int SelectionsSkipped = 0;
};

}  // namespace velmora::model

#pragma once
// The photo import of one order, in two calls: ScanAndPreview reads what Tavik
// and the legacy store know of the order and scans both photo roots, writing
// nothing; Execute turns the preview into photo and selection rows and index
// records, writes "photos.json" and then the rows in one transaction, and last
// brings the order line's album and negative counts up to the legacy values.
//
// A photo's Tavik addresses end in the UUID that is its "photoId" in the
// index, which is how the photo server resolves them. Execute reuses the UUID
// a photo already has (in its stored row, else in the index), so a re-run
// after a failed database write, or after the server rewrote the index from
// an older copy, ties rows and index together again.

#include "core/error.h"
#include "core/logf.h"
#include "core/timetext.h"
#include "db/endpoint.h"
#include "db/mssql_selections.h"
#include "db/mysql_orders.h"
#include "db/pool.h"
#include "model/import_result.h"
#include "model/photo_scan.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::photo::importer {

using Logf = core::Logf;
using model::ImportResult;

// One photo operation, built by the window and passed by value. It carries
// both passwords: nothing here ever logs it whole.
struct Options {
    // Tavik (MySQL).
    QString DBHost;
    int DBPort = 0;
    QString DBUser;
    QString DBPassword;
    QString DBName;

    qint64 TenantID = 0;
    QString OrderNo;  // the batches set it per order on their copy

    std::filesystem::path OriginalRoot;    // empty: nothing is found there
    std::filesystem::path SelectedRoot;    // empty: nothing is found there
    std::filesystem::path PhotosJSONPath;  // empty: DefaultPhotosJSONPath()

    // Legacy (SQL Server); an empty host means there is none.
    QString MSSQLHost;
    int MSSQLPort = 0;
    QString MSSQLUser;
    QString MSSQLPassword;
    QString MSSQLDBName;

    // Both may be empty; the batches poll and report between orders.
    std::function<bool()> ShouldStop;
    std::function<void(int done, int total, const QString& orderNo)> OnProgress;

    db::Endpoint tavikEndpoint() const { return {DBHost, DBPort, DBUser, DBPassword, DBName}; }
    // The index file the imports lock and write.
    QString photosJSONPath() const;
    db::Endpoint legacyEndpoint() const {
        return {MSSQLHost, MSSQLPort, MSSQLUser, MSSQLPassword, MSSQLDBName};
    }
};

struct Preview {
    model::ScanResult Original;
    model::ScanResult Selected;
    qint64 OrderID = 0;
    qint64 LineID = 0;  // the order's first line
    qint64 TenantID = 0;
    std::vector<db::LineProduct> Products;
    // Where selected photos without a legacy product go: the line's first
    // product, empty when it has none; the window may put the operator's
    // choice here before Execute.
    QString ProductUID;
    QString ProductName;
    int PhotosToImport = 0;  // complete original trios
    // Without legacy selections: selected trios with no complete original of
    // the same round and index, which Execute makes into photos of their own.
    int PhotosToImportIfNoMatch = 0;
    // Photo names of the legacy selections, or else the selected trios.
    int Selections = 0;
    std::vector<db::ProductSelection> SelectionsByProduct;
    int AlbumCount = 0;  // legacy counts, 0 when unknown
    int NegativeCount = 0;
};

core::Result<Preview> ScanAndPreview(Options opts, const Logf& logf);

// `result` holds what was known when an error arose, so it is filled on both
// paths. The lock on the index is held from before it is loaded until this
// returns, across the database writes; the pool is closed before the unlock.
core::Status Execute(Options opts, Preview p, const Logf& logf, ImportResult& result);
// As above with the time of the import (rows, index records, lock, backup)
// taken from `clock`.
core::Status Execute(Options opts, Preview p, const Logf& logf, ImportResult& result,
                     const core::Clock& clock);

// The building blocks, for the batches and the tests.

// None (and a warning) when no host is set or the store cannot be reached.
std::unique_ptr<db::Pool> openLegacy(const Options& opts, const Logf& logf);

struct LegacySelections {
    std::vector<db::ProductSelection> Selections;
    int AlbumCount = 0;
    int NegativeCount = 0;
};
// A failed read logs its warning and gives none, or counts of 0.
LegacySelections readLegacySelections(db::Pool& mconn, const Options& opts, const Logf& logf);

// Rounds in ascending number, each with its notes.
void logScanRounds(const Logf& logf, const model::ScanResult& rs);

}  // namespace velmora::photo::importer

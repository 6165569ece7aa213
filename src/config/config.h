#pragma once
// The settings file "import-tool.json" beside the executable.

#include "core/error.h"
#include "db/endpoint.h"

#include <QString>

#include <filesystem>

namespace velmora::config {

struct Config {
    QString DBHost;
    int DBPort = 0;
    QString DBUser;
    QString DBPassword;
    QString DBName;
    qint64 TenantID = 0;
    QString OrderNo;
    QString OriginalRoot;
    QString SelectedRoot;
    QString PhotosJSONPath;
    QString DefaultProductUID;
    QString DefaultProductName;
    QString MSSQLHost;
    int MSSQLPort = 0;
    QString MSSQLUser;
    QString MSSQLPassword;
    QString MSSQLDBName;
    // The bcrypt hash (cost 12) that accounts created by the staff migration
    // get as their password; empty leaves them locked until one is set in
    // Tavik. A hash, not a password, so it is kept as written; still it is
    // never logged or shown.
    QString StaffInitialPasswordHash;

    bool operator==(const Config&) const = default;

    db::Endpoint tavikEndpoint() const { return {DBHost, DBPort, DBUser, DBPassword, DBName}; }
    db::Endpoint legacyEndpoint() const {
        return {MSSQLHost, MSSQLPort, MSSQLUser, MSSQLPassword, MSSQLDBName};
    }
};

Config Default();
std::filesystem::path ConfigPath();

// A missing file gives the defaults; any other failure is an error, which the
// entry point treats as fatal.
core::Result<Config> Load();
core::Status Save(const Config& cfg);

// The same, on a given file (tests, and the two above).
core::Result<Config> LoadFrom(const std::filesystem::path& file);
core::Status SaveTo(const Config& cfg, const std::filesystem::path& file);

}  // namespace velmora::config

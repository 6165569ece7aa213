#pragma once
// The demo's two stores: a Tavik database with one store and its
// administrator on the MariaDB the rig's variables name (VELMORA_TEST_DB_*:
// `scripts/run --demo` starts a throwaway one), and the sample legacy store in
// the legacy stand-in behind its TDS door on a loopback port, which the
// program's own legacy client dials as a store dials its SQL Server. With the
// sample photo folders and settings in the demo folder, the window can log in,
// sync, import photos and clean up as at a store.

#include "config/config.h"
#include "core/error.h"
#include "demo/demo_folder.h"
#include "support/legacy_standin.h"
#include "support/mariadb.h"

#include <memory>

namespace velmora::demo {

class SampleStore {
public:
    // Confines the process to `folder` (confineTo), fills it, makes both
    // stores and writes the demo's settings file.
    static core::Result<std::unique_ptr<SampleStore>> create(const DemoFolder& folder);

    // The store's administrator; the password is made at random for each run
    // and exists only as a bcrypt hash in Tavik.
    static const QString& adminUser();
    const QString& adminPassword() const { return adminPassword_; }
    static const QString& storeName();

    // What the window opens with (also in the settings file): the Tavik
    // database, the legacy server (the door's address and the stand-in's
    // login), the photo roots, the photo index and the order of the
    // hundred-day shoot for the single-order import.
    const config::Config& settings() const { return settings_; }
    const testing::TavikDb& tavik() const { return *tavik_; }

private:
    SampleStore() = default;

    std::unique_ptr<testing::TavikDb> tavik_;
    std::shared_ptr<testing::LegacyStandIn> legacy_;
    std::unique_ptr<testing::tds::Door> door_;
    QString adminPassword_;
    config::Config settings_;
};

}  // namespace velmora::demo

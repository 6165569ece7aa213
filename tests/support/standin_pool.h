#pragma once
// A Tavik test database and a legacy stand-in side by side, for the steps that
// read the legacy store and compare with or write to Tavik. The legacy side is
// reached through the stand-in's TDS door with the production client.

#include "support/legacy_standin.h"
#include "support/tavik_pool.h"

#include <memory>
#include <optional>

namespace velmora::testing {

class StandInPoolTest : public TavikPoolTest {
protected:
    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        auto created = LegacyStandIn::create();
        ASSERT_TRUE(created) << created.error().text().toStdString();
        standin_ = *created;
        installed_.emplace(*standin_);
        ASSERT_TRUE(installed_->status()) << installed_->status().error().text().toStdString();
    }
    void TearDown() override {
        installed_.reset();
        standin_.reset();
        TavikPoolTest::TearDown();
    }

    LegacyStandIn& standin() { return *standin_; }
    tds::Door& door() { return installed_->door(); }
    // Rows of the legacy store (plain SQLite).
    void legacySql(const QString& script) {
        auto st = standin_->exec(script);
        ASSERT_TRUE(st) << st.error().text().toStdString();
    }

private:
    std::shared_ptr<LegacyStandIn> standin_;
    std::optional<LegacyStandIn::DoorInstallation> installed_;
};

}  // namespace velmora::testing

#pragma once
// What the tests of the Tavik readers and writers share: a pool on the test's
// own database, a record of the statements sent, a trigger that makes an
// insert fail, and rows read back as texts.

#include "support/mariadb.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// Every statement any pool sends while this lives ("BEGIN", "COMMIT" and
// "ROLLBACK" included).
class StatementLog {
public:
    StatementLog() {
        db::setStatementObserver([this](const QString& sql) { seen << sql; });
    }
    ~StatementLog() { db::setStatementObserver({}); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    qsizetype startingWith(const QString& prefix) const {
        qsizetype n = 0;
        for (const QString& s : seen) n += s.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList seen;
};

class TavikPoolTest : public TavikTest {
protected:
    void SetUp() override {
        TavikTest::SetUp();
        if (HasFatalFailure()) return;
        auto p = tavik().open();
        ASSERT_TRUE(p) << p.error().text().toStdString();
        pool = std::move(*p);
    }
    void TearDown() override {
        pool.reset();
        TavikTest::TearDown();
    }

    // Inserts into `table` fail with "boom" (for the rows matching `when`).
    void failInsertsInto(const QString& table, const QString& when = QStringLiteral("TRUE")) {
        sql(QStringLiteral("CREATE TRIGGER boom_%1 BEFORE INSERT ON %1 FOR EACH ROW "
                           "IF %2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'; "
                           "END IF;")
                .arg(table, when));
    }

    // The rows of a query, every value as UTF-8 text and NULL as "NULL" (so
    // that a failed comparison prints readably).
    using Rows = std::vector<std::vector<std::string>>;
    Rows rows(const QString& query, const db::Params& params = {}) {
        auto rs = admin().query(query, params);
        EXPECT_TRUE(rs) << query.toStdString() << ": "
                        << (rs ? "" : rs.error().text().toStdString());
        Rows out;
        if (!rs) return out;
        for (const QVariantList& row : rs->rows) {
            std::vector<std::string>& texts = out.emplace_back();
            for (int i = 0; i < row.size(); ++i) {
                texts.push_back(row.at(i).isNull() ? "NULL" : db::nullTextAt(row, i).toStdString());
            }
        }
        return out;
    }

    std::unique_ptr<db::Pool> pool;
};

// The error of a result, if it failed (so that calls of different result
// types fit one table).
template <typename R>
std::optional<core::Error> errorOf(const R& r) {
    if (r) return std::nullopt;
    return r.error();
}

}  // namespace velmora::testing

// The legacy client itself, with no Qt and no pool, against the stand-in's
// door whose port the environment gives (odbc/client_cases.h): on Linux
// through unixODBC, built for Windows through odbc32 under Wine. Every value
// arrives as the server holds it, also under the driver the driver manager
// lists and the program chooses; a refused login and a server that is not
// there fail the open with the server's and the driver's words.

#include "odbc/client.h"
#include "odbc/client_cases.h"
#include "odbc/drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace velmora;
namespace cases = velmora::testing::clientcases;

namespace {

// As Debian's tdsodbc registers it, and as a store's connection names it.
const std::u16string kFreeTds = u"FreeTDS";

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", unsigned(c));
            out += code;
        }
    }
    return out;
}

std::string show(const odbc::Diagnostic& d) {
    return d.call + " [" + d.sqlState + "] " + narrow(d.text);
}

// A value as a failure shows it: a text by its length and first units.
std::string show(const odbc::Value& v) {
    struct Visit {
        std::string operator()(odbc::Null) const { return "NULL"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const { return std::to_string(d) + " (double)"; }
        std::string operator()(float f) const { return std::to_string(f) + " (float)"; }
        std::string operator()(const odbc::Decimal& d) const { return d.digits + " (decimal)"; }
        std::string operator()(const std::u16string& s) const {
            return "text of " + std::to_string(s.size()) + " units \"" + narrow(s.substr(0, 12)) +
                   (s.size() > 12 ? "…" : "") + "\"";
        }
        std::string operator()(const odbc::Bytes& b) const {
            return std::to_string(b.size()) + " bytes";
        }
        std::string operator()(const odbc::Date& d) const {
            char out[32];
            std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.year, d.month, d.day);
            return out;
        }
        std::string operator()(const odbc::Time& t) const {
            char out[32];
            std::snprintf(out, sizeof out, "%02d:%02d:%02d.%09u", t.hour, t.minute, t.second,
                          unsigned(t.nanoseconds));
            return out;
        }
        std::string operator()(const odbc::Timestamp& ts) const {
            return (*this)(ts.date) + " " + (*this)(ts.time);
        }
    };
    return std::visit(Visit{}, v);
}

bool same(const odbc::Value& a, const odbc::Value& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b]<typename T>(const T& x) {
            if constexpr (std::is_same_v<T, odbc::Null>) {
                return true;
            } else {
                return x == std::get<T>(b);
            }
        },
        a);
}

// Where two texts part, for a failure's message.
std::string firstDifference(const odbc::Value& got, const odbc::Value& want) {
    const auto* g = std::get_if<std::u16string>(&got);
    const auto* w = std::get_if<std::u16string>(&want);
    if (!g || !w) return {};
    size_t i = 0;
    while (i < g->size() && i < w->size() && (*g)[i] == (*w)[i]) ++i;
    return "; they part at unit " + std::to_string(i);
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv(cases::kPortVariable);
        ASSERT_NE(port, nullptr) << cases::kPortVariable
                                 << " is not set: no door to dial (scripts/test-windows starts "
                                    "one for the Windows run)";
        for (const char* p = port; *p; ++p) port_ += char16_t(*p);
    }

    std::u16string connectionString(const std::u16string& driver, const std::u16string& host,
                                    const std::u16string& password) const {
        return cases::connectionString(driver, host, port_, password);
    }

    // A connection with the session every pool connection sets up
    // (db/mssql.cpp): FreeTDS sets no text size, and the server would cut a
    // large value at 4 KB.
    std::optional<odbc::Connection> connect(const std::u16string& driver = kFreeTds) const {
        auto conn =
            odbc::Connection::open(connectionString(driver, u"127.0.0.1", cases::kPassword), 5);
        EXPECT_TRUE(conn) << show(conn.error());
        if (!conn) return std::nullopt;
        auto session = conn->statement();
        EXPECT_TRUE(session) << show(session.error());
        if (!session) return std::nullopt;
        auto done = session->execDirect(u"SET TEXTSIZE 2147483647");
        EXPECT_TRUE(done) << show(done.error());
        if (!done) return std::nullopt;
        return std::move(*conn);
    }

    std::u16string port_;
};

// Every case of the table on `conn`.
void readEveryCase(odbc::Connection& conn) {
    std::map<std::u16string, odbc::Statement> prepared;
    std::vector<odbc::Value> row;
    // A failed case does not stop the others.
    for (const cases::Case& c : cases::table().cases) {
        SCOPED_TRACE(c.label);
        auto it = prepared.find(c.sql);
        if (it == prepared.end()) {
            auto s = conn.statement();
            ASSERT_TRUE(s) << show(s.error());
            if (!c.params.empty()) {
                auto done = s->prepare(c.sql);
                ASSERT_TRUE(done) << show(done.error());
            }
            it = prepared.emplace(c.sql, std::move(*s)).first;
        }
        odbc::Statement& s = it->second;
        auto done = c.params.empty() ? s.execDirect(c.sql) : s.execute(c.params);
        if (!done) {
            ADD_FAILURE() << show(done.error());
            continue;
        }
        std::vector<odbc::Value> got;
        for (;;) {
            auto more = s.fetch(row);
            if (!more) ADD_FAILURE() << show(more.error());
            if (!more || !*more) break;
            got.push_back(std::move(row.at(0)));
        }
        EXPECT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < std::min(got.size(), c.want.size()); ++i) {
            EXPECT_TRUE(same(got[i], c.want[i]))
                << "row " << i << ": got " << show(got[i]) << ", want " << show(c.want[i])
                << firstDifference(got[i], c.want[i]);
        }
    }
}

TEST_F(ClientTest, EveryValueArrivesAsTheServerHoldsIt) {
    std::optional<odbc::Connection> conn = connect();
    ASSERT_TRUE(conn);
    readEveryCase(*conn);
}

// The driver as the program finds it: the driver manager's list (under Wine,
// odbc32 gives what the host's unixODBC has registered, which Debian's
// tdsodbc does in /etc/odbcinst.ini), the choice from it, and a connection
// under the name as listed.
TEST_F(ClientTest, TheInstalledFreeTdsIsChosenAndReadsEveryValue) {
    auto listed = odbc::installedDrivers();
    ASSERT_TRUE(listed) << show(listed.error());
    std::string names;
    for (const std::u16string& name : *listed) names += " [" + narrow(name) + "]";
    EXPECT_TRUE(std::ranges::find(*listed, kFreeTds) != listed->end()) << "listed:" << names;
    const auto chosen = odbc::chooseSqlServerDriver(*listed);
    ASSERT_TRUE(chosen) << "listed:" << names;
    EXPECT_EQ(chosen->kind, odbc::SqlServerDriver::FreeTDS) << narrow(chosen->name);
    std::optional<odbc::Connection> conn = connect(chosen->name);
    ASSERT_TRUE(conn);
    readEveryCase(*conn);
}

TEST_F(ClientTest, AConnectionDroppedMidReadFailsAsLost) {
    std::optional<odbc::Connection> conn = connect();
    ASSERT_TRUE(conn);
    auto s = conn->statement();
    ASSERT_TRUE(s) << show(s.error());
    // The failure comes with the statement or with a later row.
    std::optional<odbc::Diagnostic> failed;
    if (auto done = s->execDirect(cases::kDroppedMidRead); !done) {
        failed = done.error();
    } else {
        std::vector<odbc::Value> row;
        for (;;) {
            auto more = s->fetch(row);
            if (!more) failed = more.error();
            if (!more || !*more) break;
        }
    }
    ASSERT_TRUE(failed) << "every row arrived";
    EXPECT_TRUE(failed->connectionLost) << show(*failed);
    // The server is still there for a new connection.
    EXPECT_TRUE(connect());
}

TEST_F(ClientTest, AWrongPasswordIsRefusedWithTheServersNumberAndText) {
    auto conn = odbc::Connection::open(connectionString(kFreeTds, u"127.0.0.1", u"not-it"), 5);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().nativeError, cases::kLoginFailedNumber);
    EXPECT_EQ(narrow(conn.error().text), narrow(cases::kLoginFailed));
    EXPECT_TRUE(conn.error().connectionLost);
}

TEST_F(ClientTest, AServerThatIsNotThereFailsTheOpenWithTheDriversText) {
    // Another loopback address, where nothing listens at the door's port:
    // refused at once.
    auto conn =
        odbc::Connection::open(connectionString(kFreeTds, u"127.0.0.2", cases::kPassword), 5);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().sqlState.substr(0, 2), "08") << show(conn.error());
    EXPECT_EQ(narrow(conn.error().text), narrow(cases::kUnreachable));
    EXPECT_TRUE(conn.error().connectionLost);
}

}  // namespace

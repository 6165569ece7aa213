// The driver manager's list as unixODBC gives it, each made-up list read in
// a process of its own (support/odbcinst.h).
#include "odbc/drivers.h"

#include "support/odbcinst.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string utf8(const std::u16string& s) {
    std::string out;
    for (const char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// What is wrong with the driver manager's list; empty when it is `want`.
std::string listed(const std::vector<std::u16string>& want) {
    auto listed = velmora::odbc::installedDrivers();
    if (!listed) return "the list failed: " + utf8(listed.error().text);
    if (*listed == want) return {};
    std::string got = "listed:";
    for (const auto& name : *listed) got += " [" + utf8(name) + "]";
    return got;
}

}  // namespace

TEST(OdbcInstalledDriversTest, ListsTheRegisteredDriversInTheirOrder) {
    const velmora::testing::DriverList drivers(
        "[ODBC Driver 17 for SQL Server]\n"
        "Driver=/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.so\n"
        "\n"
        "[FreeTDS]\n"
        "Driver=libtdsodbc.so\n"
        "\n"
        "[SQL Server]\n"
        "Driver=/nowhere/sqlsrv32.so\n");
    EXPECT_IN_OWN_PROCESS(listed({u"ODBC Driver 17 for SQL Server", u"FreeTDS", u"SQL Server"}));
}

TEST(OdbcInstalledDriversTest, AnEmptyOdbcinstIniListsNone) {
    const velmora::testing::DriverList drivers("");
    EXPECT_IN_OWN_PROCESS(listed({}));
}

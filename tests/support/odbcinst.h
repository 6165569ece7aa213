#pragma once
// A made-up list of ODBC drivers, read by a check that runs in a process of
// its own (EXPECT_IN_OWN_PROCESS: a death test, this test again in a new
// process of its executable).
//
// The driver manager has its list before a check could change it: unixODBC
// reads odbcinst.ini from the folder ODBCSYSINI names once per process, at
// its first call, and under Wine the program's odbc32 loads the host's
// unixODBC as the process starts and hands SQLDriversW to it (the registry's
// ODBCINST.INI is not read). So the test's own process makes the list and
// the check's process reads it when it starts. On Linux the list is a folder
// of its own that ODBCSYSINI names. Under Wine a new process gets the host
// environment its starter was started with, whatever the Windows one says,
// so each test program is started with a folder of its own there
// (support/wine-test), and the list is written into it.

#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::testing {

// While it lives, the processes this one starts list the drivers of an
// odbcinst.ini holding `ini`. Without a folder of the program's own under
// Wine (started by hand, not through support/wine-test), or on a Windows
// without Wine, there is no list to change, and the test fails saying so.
class DriverList {
public:
    explicit DriverList(const std::string& ini);
    ~DriverList();
    DriverList(const DriverList&) = delete;
    DriverList& operator=(const DriverList&) = delete;

private:
    // Linux: the folder ODBCSYSINI names while the list lives.
    std::optional<TempDir> dir_;
    std::optional<ScopedEnv> folder_;
    std::optional<ScopedEnv> file_;
    // Wine: the program's own list, written back as it was.
    std::filesystem::path replaced_;
    std::string before_;
};

}  // namespace velmora::testing

// Runs `check` (an expression giving a std::string) in a fresh process; it
// passes when the text is empty, and fails showing it otherwise.
#define EXPECT_IN_OWN_PROCESS(check)                    \
    do {                                                \
        GTEST_FLAG_SET(death_test_style, "threadsafe"); \
        EXPECT_EXIT(                                    \
            {                                           \
                const std::string failure = (check);    \
                std::fputs(failure.c_str(), stderr);    \
                std::_Exit(failure.empty() ? 0 : 1);    \
            },                                          \
            ::testing::ExitedWithCode(0), "");          \
    } while (0)

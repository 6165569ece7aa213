// Folders that refuse their listing, as C:\Windows\Temp refuses a standard
// user's while letting them create files in it. Wine runs as root here and
// keeps no ACLs, so such a folder is made on Linux only (docs/windows.md).
#include "platform/removal.h"

#include "support/standard_user.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlatformRemoval, AFolderThatRefusesItsListingIsNotEmpty) {
    testing::TempDir box;
    const fs::path& at = box.path();
    fs::create_directories(at / "empty");
    box.file("plain/a.bin", 3);
    box.file("a-file", 4);
    box.file("locked/a.bin", 5);
    box.file("partly/a.bin", 2);
    box.file("partly/locked/b.bin", 5);
    const fs::perms writeOnly = fs::perms::owner_write | fs::perms::owner_exec;  // 0300
    fs::permissions(at / "locked", writeOnly);
    fs::permissions(at / "partly/locked", writeOnly);

    struct Case {
        const char* folder;
        std::uint64_t bytes;
        bool unreadable;
    };
    const std::vector<Case> cases = {
        {"empty", 0, false}, {"missing", 0, false}, {"a-file", 0, false},
        {"plain", 3, false}, {"locked", 0, true},   {"partly", 2, true},
    };
    testing::asStandardUser([&] {
        ASSERT_FALSE(listFolder(at / "locked")) << "the listing must be refused";
        for (const Case& c : cases) {
            const FolderSize size = dirSize(at / c.folder);
            EXPECT_EQ(size.bytes, c.bytes) << c.folder;
            EXPECT_EQ(size.unreadable, c.unreadable) << c.folder;
        }
        // The remover reports the refusal rather than finding nothing to do.
        const OsStatus st = removeDirContents(at / "locked");
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().find("locked"), std::string::npos) << st.error();
    });
    EXPECT_TRUE(fs::exists(at / "locked/a.bin"));
}

}  // namespace
}  // namespace velmora::platform

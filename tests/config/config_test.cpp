#include "config/config.h"

#include "core/fspath.h"
#include "platform/secret.h"
#include "support/files.h"
#include "support/keydir.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "support/other_program_secret.h"

#include <windows.h>

#include <tuple>
#endif

namespace velmora::config {

// Readable failures: which field differs.
void PrintTo(const Config& c, std::ostream* os) {
    *os << "{" << c.DBHost.toStdString() << "," << c.DBPort << "," << c.DBUser.toStdString() << ","
        << c.DBPassword.toStdString() << "," << c.DBName.toStdString() << "," << c.TenantID << ","
        << c.OrderNo.toStdString() << "," << c.OriginalRoot.toStdString() << ","
        << c.SelectedRoot.toStdString() << "," << c.PhotosJSONPath.toStdString() << ","
        << c.DefaultProductUID.toStdString() << "," << c.DefaultProductName.toStdString() << ","
        << c.MSSQLHost.toStdString() << "," << c.MSSQLPort << "," << c.MSSQLUser.toStdString()
        << "," << c.MSSQLPassword.toStdString() << "," << c.MSSQLDBName.toStdString() << ","
        << c.StaffInitialPasswordHash.toStdString() << "}";
}

namespace {

namespace fs = std::filesystem;
using velmora::testing::readFile;
using velmora::testing::ScopedKeyDir;
using velmora::testing::writeFile;

std::vector<fs::path> namesIn(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

#ifdef _WIN32
// Which file a name stands for: a replace puts another file under the name, a
// write in place keeps the one there.
std::optional<std::tuple<DWORD, DWORD, DWORD>> fileIdentity(const fs::path& p) {
    const HANDLE h =
        CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}
#endif

// A record with every field set and the characters the encoder must escape.
Config knownRecord() {
    Config c;
    c.DBHost = "db<1>&co";
    c.DBPort = 3307;
    c.DBUser = "tavik";
    c.DBPassword = "p@ss:/?&";
    c.DBName = "tavik_prod";
    c.TenantID = 1234567890123456789;
    c.OrderNo = "ET240101001";
    c.OriginalRoot = R"(D:\照片\原片)";
    c.SelectedRoot = R"(D:\照片\"精修")";
    c.PhotosJSONPath = "";
    c.DefaultProductUID = "u-1";
    c.DefaultProductName = "婚纱\t套系\u2029";
    c.MSSQLHost = "localhost";
    c.MSSQLPort = 1433;
    c.MSSQLUser = "sa";
    c.MSSQLPassword = "旧库密码";
    c.MSSQLDBName = "QuorinDBRelease";
    c.StaffInitialPasswordHash = "$2b$12$abcdefghijklmnopqrstuuVWXYZ0123456789./ABCDEFGHIJKLMN";
    return c;
}

// knownRecord() as Save writes it, with both passwords blanked.
constexpr const char* knownRecordJson = R"({
  "dbHost": "db\u003c1\u003e\u0026co",
  "dbPort": 3307,
  "dbUser": "tavik",
  "dbPassword": "",
  "dbName": "tavik_prod",
  "tenantId": 1234567890123456789,
  "orderNo": "ET240101001",
  "originalRoot": "D:\\照片\\原片",
  "selectedRoot": "D:\\照片\\\"精修\"",
  "photosJsonPath": "",
  "defaultProductUid": "u-1",
  "defaultProductName": "婚纱\t套系\u2029",
  "mssqlHost": "localhost",
  "mssqlPort": 1433,
  "mssqlUser": "sa",
  "mssqlPassword": "",
  "mssqlDbName": "QuorinDBRelease",
  "staffInitialPasswordHash": "$2b$12$abcdefghijklmnopqrstuuVWXYZ0123456789./ABCDEFGHIJKLMN"
})";

class ConfigTest : public ::testing::Test {
protected:
    fs::path dir() const { return core::toPath(tmp_.path()); }
    fs::path file() const { return dir() / "import-tool.json"; }

    QTemporaryDir tmp_;
    // Outside the settings folder, so listings of that folder show only what
    // Save wrote.
    QTemporaryDir keyTmp_;
    ScopedKeyDir key_{core::toPath(keyTmp_.path())};
};

TEST_F(ConfigTest, LoadCases) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        bool wantError;
        std::function<void(Config&)> edit;  // applied to the defaults
    };
    const auto none = [](Config&) {};
    const std::vector<Case> cases = {
        {"no file", std::nullopt, false, none},
        {"only dbHost", R"({"dbHost": "10.0.0.5"})", false,
         [](Config& c) { c.DBHost = "10.0.0.5"; }},
        {"keys in capitals", R"({"DBHOST": "h", "MSSQLPORT": 1500, "TenantId": 7})", false,
         [](Config& c) {
             c.DBHost = "h";
             c.MSSQLPort = 1500;
             c.TenantID = 7;
         }},
        {"unknown key ignored", R"({"colour": "blue", "dbName": "n"})", false,
         [](Config& c) { c.DBName = "n"; }},
        {"null leaves the default", R"({"dbPort": null, "orderNo": null, "dbHost": null})", false,
         none},
        {"64-bit tenant id", R"({"tenantId": 576460752303423489})", false,
         [](Config& c) { c.TenantID = 576460752303423489; }},
        {"plain password read as is", R"({"dbPassword": "hunter2", "mssqlPassword": "sa!"})", false,
         [](Config& c) {
             c.DBPassword = "hunter2";
             c.MSSQLPassword = "sa!";
         }},
        {"zero-byte file", "", true, none},
        {"blanks only", " \n", true, none},
        {"malformed JSON", R"({"dbHost": "h",)", true, none},
        {"trailing garbage", R"({"dbHost": "h"} x)", true, none},
        {"quoted port", R"({"dbPort": "3306"})", true, none},
        {"float for an int", R"({"mssqlPort": 1433.5})", true, none},
        {"port beyond int", R"({"dbPort": 4294967296})", true, none},
        {"number for a text", R"({"dbHost": 5})", true, none},
        {"not an object", R"(["dbHost"])", true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        if (c.content) writeFile(file(), *c.content);
        auto got = LoadFrom(file());
        if (c.wantError) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got) << got.error().text().toStdString();
        Config want = Default();
        c.edit(want);
        EXPECT_EQ(*got, want);
    }
}

TEST_F(ConfigTest, NoFileGivesTheListedDefaults) {
    auto got = LoadFrom(dir() / "absent.json");
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->DBPort, 3306);
    EXPECT_EQ(got->OrderNo, "ET230529013");
    EXPECT_EQ(got->MSSQLHost, "localhost");
    EXPECT_EQ(got->MSSQLPort, 1433);
    EXPECT_EQ(got->MSSQLUser, "sa");
    EXPECT_EQ(got->MSSQLDBName, "QuorinDBRelease");
    // Everything else empty or 0.
    Config rest = *got;
    rest.DBPort = rest.MSSQLPort = 0;
    rest.OrderNo = rest.MSSQLHost = rest.MSSQLUser = rest.MSSQLDBName = QString();
    EXPECT_EQ(rest, Config{});
    EXPECT_FALSE(fs::exists(dir() / "absent.json")) << "Load must not create the file";
}

TEST_F(ConfigTest, DecodeErrorNamesFileAndKey) {
    writeFile(file(), R"({"dbPort": "3306"})");
    auto got = LoadFrom(file());
    ASSERT_FALSE(got);
    const QString text = got.error().text();
    EXPECT_TRUE(text.startsWith("解析配置文件 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("import-tool.json")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"dbPort\"")) << text.toStdString();
}

TEST_F(ConfigTest, SaveWritesTheKnownBytes) {
    ASSERT_TRUE(SaveTo(knownRecord(), file()));
    std::string bytes = readFile(file());

    const std::regex password(R"re("(dbPassword|mssqlPassword)": "([^"]*)")re");
    std::vector<std::string> sealed;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), password), end; it != end; ++it) {
        sealed.push_back((*it)[2]);
    }
    ASSERT_EQ(sealed.size(), 2u);
    const std::vector<std::string> plain = {"p@ss:/?&", "旧库密码"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(platform::isProtectedSecret(sealed[i])) << sealed[i];
        auto opened = platform::unprotectSecret(sealed[i]);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, plain[i]);
    }
    EXPECT_EQ(std::regex_replace(bytes, password, R"("$1": "")"), knownRecordJson);

    // Linux: the permissions Save gives. Windows has none of that kind (the
    // saver ignores them): the file is left writable for the next save.
    std::error_code ec;
    const fs::perms perms = fs::status(file(), ec).permissions();
    ASSERT_FALSE(ec) << ec.message();
#ifdef _WIN32
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
#else
    EXPECT_EQ(perms & fs::perms::mask, fs::perms(0644));
#endif
}

TEST_F(ConfigTest, SaveThenLoadGivesTheRecordBack) {
    for (const Config& cfg : {knownRecord(), Default(), Config{}}) {
        ASSERT_TRUE(SaveTo(cfg, file()));
        auto got = LoadFrom(file());
        ASSERT_TRUE(got) << got.error().text().toStdString();
        EXPECT_EQ(*got, cfg);
    }
}

TEST_F(ConfigTest, EmptyPasswordsStayEmpty) {
    ASSERT_TRUE(SaveTo(Default(), file()));
    const std::string bytes = readFile(file());
    EXPECT_NE(bytes.find(R"("dbPassword": "",)"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(R"("mssqlPassword": "",)"), std::string::npos) << bytes;
}

TEST_F(ConfigTest, PlainPasswordIsWrittenProtectedAtTheNextSave) {
    writeFile(file(), R"({"dbPassword": "hunter2", "mssqlPassword": "sa!", "extra": 1})");
    auto loaded = LoadFrom(file());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->DBPassword, "hunter2");

    ASSERT_TRUE(SaveTo(*loaded, file()));
    const std::string bytes = readFile(file());
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("sa!"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("extra"), std::string::npos) << "unknown key survived Save";
    EXPECT_NE(bytes.find(std::string(R"("dbPassword": ")") + std::string(platform::secretPrefix)),
              std::string::npos)
        << bytes;

    auto again = LoadFrom(file());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->DBPassword, "hunter2");
    EXPECT_EQ(again->MSSQLPassword, "sa!");
}

// A file copied from another user: the passwords cannot be opened, the rest
// loads, and the login asks for the passwords again.
TEST_F(ConfigTest, PasswordOfAnotherKeyLoadsEmpty) {
    std::string sealed;
#ifdef _WIN32
    // DPAPI keeps the key with the Windows account, and no other account can
    // be made here: another program's blob of this account stands for it.
    sealed = velmora::testing::sealedByAnotherProgram("someone else's", "another.tool");
    ASSERT_FALSE(sealed.empty());
#else
    QTemporaryDir otherUser;
    {
        ScopedKeyDir other(core::toPath(otherUser.path()));
        auto s = platform::protectSecret("someone else's");
        ASSERT_TRUE(s);
        sealed = *s;
    }
#endif
    ScopedKeyDir mine(core::toPath(keyTmp_.path()));
    writeFile(file(), R"({"dbHost": "h", "dbPassword": ")" + sealed +
                          R"(", "mssqlPassword": "secret:v1:broken"})");
    auto got = LoadFrom(file());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->DBHost, "h");
    EXPECT_EQ(got->DBPassword, "");
    EXPECT_EQ(got->MSSQLPassword, "");
}

// The settings file of the other system's build: its passwords are not ours
// and load empty, the rest loads. Linux reads the file of a Windows store PC
// (passwords under DPAPI) and makes no key for it; Windows reads the Linux
// build's (under the secretbox of a key file), whose values DPAPI refuses.
TEST_F(ConfigTest, FileOfTheOtherSystemLoadsWithEmptyPasswords) {
#ifdef _WIN32
    const char* fixture = "import-tool-linux.json";
#else
    const char* fixture = "import-tool-windows.json";
#endif
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / fixture, file());
    auto got = LoadFrom(file());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->DBHost, "10.0.8.20");
    EXPECT_EQ(got->DBUser, "store");
    EXPECT_EQ(got->OriginalRoot, "D:\\照片\\原片");
    EXPECT_EQ(got->DBPassword, "");
    EXPECT_EQ(got->MSSQLPassword, "");
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(core::toPath(keyTmp_.path()) / "secret.key"))
        << "loading must not create a key";
#endif
}

#ifndef _WIN32
// The Linux build's file that Windows reads above is what this build writes:
// under the key it was written with, its passwords open.
TEST_F(ConfigTest, LinuxFixtureOpensUnderItsKey) {
    const QByteArray key =
        QByteArray::fromHex("b8421a8c1eb2b7732f15d9a41b66396b1eb483eafd005824d762d6e66f83caf6");
    writeFile(core::toPath(keyTmp_.path()) / "secret.key", key.toStdString());
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "import-tool-linux.json", file());
    auto got = LoadFrom(file());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->DBPassword, "门店 p@ss:/?&};");
    EXPECT_EQ(got->MSSQLPassword, "sa!Pw0rd");
}
#endif

TEST_F(ConfigTest, SaveReplacesTheFileWhole) {
    ASSERT_TRUE(SaveTo(Default(), file()));
#ifdef _WIN32
    // Windows replaces no file that another program holds open (that save
    // fails: FailedSaveKeepsTheOldFile), so the old file is told from a new
    // one by its identity.
    const auto old = fileIdentity(file());
    ASSERT_TRUE(old);
    ASSERT_TRUE(SaveTo(knownRecord(), file()));
    EXPECT_NE(fileIdentity(file()), old) << "the old file was overwritten in place";
#else
    const std::string before = readFile(file());
    std::ifstream reader(file(), std::ios::binary);  // holds the old file

    ASSERT_TRUE(SaveTo(knownRecord(), file()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              before)
        << "the old file was overwritten in place";
#endif
    auto again = LoadFrom(file());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(*again, knownRecord());
    EXPECT_EQ(namesIn(dir()), std::vector<fs::path>{"import-tool.json"});
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFile) {
    ASSERT_TRUE(SaveTo(Default(), file()));
    const std::string before = readFile(file());

#ifdef _WIN32
    // DPAPI needs no key file: what fails a save on a store PC is the file
    // held open by another program (an editor, a backup tool, a scanner)
    // beyond the replace's retries, which Windows refuses to replace.
    const HANDLE holder =
        CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto saved = SaveTo(knownRecord(), file());
    CloseHandle(holder);
    ASSERT_FALSE(saved);
    const QString text = saved.error().text();
    EXPECT_TRUE(text.startsWith("替换文件 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("import-tool.json")) << text.toStdString();
    EXPECT_TRUE(text.contains("文件正被其他程序打开")) << text.toStdString();
#else
    // No key can be made under a regular file, so the password cannot be
    // protected: the save fails before anything is written.
    writeFile(dir() / "plainfile", "x");
    {
        ScopedKeyDir broken(dir() / "plainfile" / "key");
        auto saved = SaveTo(knownRecord(), file());
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().text().startsWith("保护密码失败"))
            << saved.error().text().toStdString();
    }
    fs::remove(dir() / "plainfile");
#endif
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(namesIn(dir()), std::vector<fs::path>{"import-tool.json"});

    EXPECT_FALSE(SaveTo(Default(), dir() / "no such folder" / "import-tool.json"));
}

TEST_F(ConfigTest, ConfigPathIsBesideTheExecutable) {
#ifdef _WIN32
    const fs::path program = "tst_config.exe";
#else
    const fs::path program = "tst_config";
#endif
    const fs::path p = ConfigPath();
    EXPECT_EQ(p.filename(), "import-tool.json");
    EXPECT_TRUE(fs::is_regular_file(p.parent_path() / program))
        << core::pathString(p).toStdString();
}

}  // namespace
}  // namespace velmora::config

// The authentication plugins inside the package's Connector/C: MySQL 8's
// (caching_sha2_password, sha256_password), MariaDB's client_ed25519, the
// native one and the two of PAM logins (dialog, mysql_clear_password) are
// built in, so that no store PC needs a plugin DLL. No MySQL 8 server is here
// to log in to; the library itself is asked. Its plugin folder is an empty
// one, so a plugin found can only be built in: one the package does not
// build (auth_gssapi_client) is looked for there and not found.
//
// The product reaches Connector/C through Qt's driver alone; only this test
// uses the connector's headers.
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <mysql.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

// MYSQL_CLIENT_AUTHENTICATION_PLUGIN: its header, mysql/client_plugin.h,
// includes ma_compress.h, which Connector/C 3.3 does not install.
constexpr int kAuthenticationPlugin = 2;

struct PluginCase {
    const char* name;
    bool builtIn;
};

void PrintTo(const PluginCase& c, std::ostream* os) {
    *os << c.name;
}

const PluginCase kPluginCases[] = {
    {"caching_sha2_password", true}, {"sha256_password", true}, {"client_ed25519", true},
    {"mysql_native_password", true}, {"dialog", true},          {"mysql_clear_password", true},
    {"auth_gssapi_client", false},
};

class ConnectorPluginsTest : public ::testing::TestWithParam<PluginCase> {
protected:
    void SetUp() override {
        // Where the package (the windows_package target) put it.
        const std::filesystem::path dll =
            std::filesystem::path(VELMORA_PACKAGE_CONNECTOR).lexically_normal();
        library = ::LoadLibraryW(dll.c_str());
        ASSERT_NE(library, nullptr)
            << "cannot load " << dll.string() << ", error " << ::GetLastError();
        init = function<decltype(&::mysql_init)>("mysql_init");
        findPlugin = function<decltype(&::mysql_client_find_plugin)>("mysql_client_find_plugin");
        error = function<decltype(&::mysql_error)>("mysql_error");
        close = function<decltype(&::mysql_close)>("mysql_close");
        ASSERT_TRUE(init && findPlugin && error && close);
        mysql = init(nullptr);
        ASSERT_NE(mysql, nullptr);
    }
    void TearDown() override {
        if (mysql) close(mysql);
        if (library) ::FreeLibrary(library);
    }

    template <typename F>
    F function(const char* name) {
        auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
        EXPECT_NE(f, nullptr) << name << " is not exported";
        return f;
    }

    velmora::testing::TempDir noPlugins;
    velmora::testing::ScopedEnv pluginDir{"MARIADB_PLUGIN_DIR", noPlugins.path().string()};
    HMODULE library = nullptr;
    decltype(&::mysql_init) init = nullptr;
    decltype(&::mysql_client_find_plugin) findPlugin = nullptr;
    decltype(&::mysql_error) error = nullptr;
    decltype(&::mysql_close) close = nullptr;
    MYSQL* mysql = nullptr;
};

TEST_P(ConnectorPluginsTest, BuiltInOrNotFoundInAnEmptyPluginFolder) {
    const PluginCase& c = GetParam();
    st_mysql_client_plugin* plugin = findPlugin(mysql, c.name, kAuthenticationPlugin);
    if (c.builtIn) {
        ASSERT_NE(plugin, nullptr) << error(mysql);
        EXPECT_STREQ(plugin->name, c.name);
        EXPECT_EQ(plugin->type, kAuthenticationPlugin);
    } else {
        EXPECT_EQ(plugin, nullptr);
        // Looked for in the empty folder, so the others were not found there.
        const std::string lookedFor = (noPlugins.path() / (std::string(c.name) + ".dll")).string();
        EXPECT_NE(std::string(error(mysql)).find(lookedFor), std::string::npos) << error(mysql);
    }
}

INSTANTIATE_TEST_SUITE_P(Package, ConnectorPluginsTest, ::testing::ValuesIn(kPluginCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

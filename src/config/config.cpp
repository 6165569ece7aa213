#include "config/config.h"

#include "core/gofmt.h"
#include "core/jsonescape.h"
#include "platform/atomicfile.h"
#include "platform/osresult.h"
#include "platform/paths.h"
#include "platform/secret.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iterator>
#include <limits>
#include <variant>

namespace velmora::config {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::ordered_json;

constexpr const char* fileName = "import-tool.json";

// Field and key of each setting, in the file's order.
struct Field {
    const char* key;
    std::variant<QString Config::*, int Config::*, qint64 Config::*> member;
};

const std::array<Field, 18> fields{{
    {"dbHost", &Config::DBHost},
    {"dbPort", &Config::DBPort},
    {"dbUser", &Config::DBUser},
    {"dbPassword", &Config::DBPassword},
    {"dbName", &Config::DBName},
    {"tenantId", &Config::TenantID},
    {"orderNo", &Config::OrderNo},
    {"originalRoot", &Config::OriginalRoot},
    {"selectedRoot", &Config::SelectedRoot},
    {"photosJsonPath", &Config::PhotosJSONPath},
    {"defaultProductUid", &Config::DefaultProductUID},
    {"defaultProductName", &Config::DefaultProductName},
    {"mssqlHost", &Config::MSSQLHost},
    {"mssqlPort", &Config::MSSQLPort},
    {"mssqlUser", &Config::MSSQLUser},
    {"mssqlPassword", &Config::MSSQLPassword},
    {"mssqlDbName", &Config::MSSQLDBName},
    {"staffInitialPasswordHash", &Config::StaffInitialPasswordHash},
}};

QString pathText(const fs::path& p) {
    return QString::fromStdString(platform::pathText(p));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const Field* fieldFor(std::string_view key) {
    for (const Field& f : fields) {
        if (equalsIgnoringCase(f.key, key)) return &f;
    }
    return nullptr;
}

template <typename Int>
bool integerInto(const json& v, Int& out) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(u);
        return true;
    }
    if (!v.is_number_integer()) return false;
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return false;
    out = static_cast<Int>(i);
    return true;
}

// One value of the file over the field; a null keeps what is there.
core::Status decodeField(const Field& f, const std::string& key, const json& v, Config& cfg) {
    if (v.is_null()) return {};
    return std::visit(
        [&](auto member) -> core::Status {
            using T = std::remove_reference_t<decltype(cfg.*member)>;
            if constexpr (std::is_same_v<T, QString>) {
                if (!v.is_string()) return core::fail(core::gofmt("配置项 %q 应为文本", key));
                cfg.*member = QString::fromStdString(v.get_ref<const std::string&>());
            } else if (!integerInto(v, cfg.*member)) {
                return core::fail(core::gofmt("配置项 %q 应为整数（且在取值范围内）", key));
            }
            return {};
        },
        f.member);
}

// A password that cannot be unprotected (a file from another user or machine)
// reads as empty, so that the login asks for it again.
QString revealPassword(const QString& stored) {
    const std::string value = stored.toStdString();
    if (!platform::isProtectedSecret(value)) return stored;
    auto plain = platform::unprotectSecret(value);
    return plain ? QString::fromStdString(*plain) : QString();
}

core::Result<QString> protectPassword(const QString& plain) {
    if (plain.isEmpty()) return plain;
    auto sealed = platform::protectSecret(plain.toStdString());
    if (!sealed) return core::fail(core::gofmt("保护密码失败: %s", sealed.error()));
    return QString::fromStdString(*sealed);
}

core::Result<std::string> encode(const Config& cfg) {
    json obj = json::object();
    for (const Field& f : fields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(cfg.*member)>;
                if constexpr (std::is_same_v<T, QString>) {
                    obj[f.key] = (cfg.*member).toStdString();
                } else {
                    obj[f.key] = cfg.*member;
                }
            },
            f.member);
    }
    try {
        return core::escapeJSONMarkup(obj.dump(2));
    } catch (const json::exception& e) {
        return core::fail(core::gofmt("编码配置失败: %s", e.what()));
    }
}

}  // namespace

Config Default() {
    Config cfg;
    cfg.DBPort = 3306;
    cfg.OrderNo = "ET230529013";
    cfg.MSSQLHost = "localhost";
    cfg.MSSQLPort = 1433;
    cfg.MSSQLUser = "sa";
    cfg.MSSQLDBName = "QuorinDBRelease";
    return cfg;
}

fs::path ConfigPath() {
    if (auto folder = platform::executableFolder()) return *folder / fileName;
    return fileName;
}

core::Result<Config> Load() {
    return LoadFrom(ConfigPath());
}

core::Status Save(const Config& cfg) {
    return SaveTo(cfg, ConfigPath());
}

core::Result<Config> LoadFrom(const fs::path& file) {
    Config cfg = Default();
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (st.type() == fs::file_type::not_found) return cfg;
    if (ec) {
        return core::fail(
            core::gofmt("读取配置文件 %s 失败: %s", pathText(file), platform::errorText(ec)));
    }
    if (st.type() != fs::file_type::regular) {
        return core::fail(core::gofmt("读取配置文件 %s 失败: 不是普通文件", pathText(file)));
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        return core::fail(core::gofmt("读取配置文件 %s 失败", pathText(file)));
    }

    json doc;
    try {
        doc = json::parse(bytes);
    } catch (const json::exception& e) {
        return core::fail(core::gofmt("解析配置文件 %s 失败: %s", pathText(file), e.what()));
    }
    if (doc.is_null()) return cfg;
    if (!doc.is_object()) {
        return core::fail(core::gofmt("解析配置文件 %s 失败: 内容不是 JSON 对象", pathText(file)));
    }
    for (const auto& [key, value] : doc.items()) {
        const Field* f = fieldFor(key);
        if (f == nullptr) continue;
        if (core::Status ok = decodeField(*f, key, value, cfg); !ok) {
            return core::fail(core::errorf("解析配置文件 %s 失败: %w", pathText(file), ok.error()));
        }
    }
    cfg.DBPassword = revealPassword(cfg.DBPassword);
    cfg.MSSQLPassword = revealPassword(cfg.MSSQLPassword);
    return cfg;
}

core::Status SaveTo(const Config& cfg, const fs::path& file) {
    Config stored = cfg;
    VTRY_ASSIGN(stored.DBPassword, protectPassword(cfg.DBPassword));
    VTRY_ASSIGN(stored.MSSQLPassword, protectPassword(cfg.MSSQLPassword));
    VTRY_ASSIGN(const std::string bytes, encode(stored));
    // Replaced, never truncated in place: a crash mid-save must not leave an
    // empty settings file, which would stop the next start.
    using fs::perms;
    auto written = platform::writeFileAtomic(
        file, bytes,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    if (!written) return core::fail(QString::fromStdString(written.error()));
    return {};
}

}  // namespace velmora::config

#pragma once
// A store with one order (two products on its line), the legacy stand-in, and
// both photo roots and the index in folders made by code.

#include "core/fspath.h"
#include "core/gofmt.h"
#include "photo/importer/importer.h"
#include "photo/index/photosjson.h"
#include "support/standin_pool.h"
#include "support/tempdir.h"

#include <QSet>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

class ImporterTest : public StandInPoolTest {
protected:
    static constexpr qint64 kTenant = 7;
    static constexpr qint64 kOrder = 100;
    static constexpr qint64 kLine = 1000;
    inline static const QString kOrderNo = QStringLiteral("ET230529013");

    void SetUp() override {
        StandInPoolTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(originals());
        std::filesystem::create_directories(selections());
    }
    // The order `orderNo` (id `order`, line `order * 10`) with its products.
    void storeOrder(const QString& orderNo = kOrderNo, qint64 order = kOrder,
                    bool withProducts = true) {
        sql(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, 7, '%2');\n"
                           "INSERT INTO biz_order_line (id, tenant_id, order_id, sort) VALUES "
                           "(%3, 7, %1, 0);\n")
                .arg(order)
                .arg(orderNo)
                .arg(order * 10));
        if (!withProducts) return;
        sql(QStringLiteral("INSERT INTO biz_order_line_product (id, tenant_id, order_id, "
                           "order_line_id, order_line_product_uid, product_name, sort) VALUES "
                           "(%1, 7, %2, %3, 'uid-album', '十寸相册', 1),"
                           "(%4, 7, %2, %3, 'uid-frame', '摆台', 2);")
                .arg(order * 10 + 1)
                .arg(order)
                .arg(order * 10)
                .arg(order * 10 + 2));
    }

    photo::importer::Options options(bool withLegacy = true) {
        photo::importer::Options o;
        o.DBHost = tavik().server().host;
        o.DBPort = tavik().server().port;
        o.DBUser = tavik().server().user;
        o.DBPassword = tavik().server().password;
        o.DBName = tavik().name();
        o.TenantID = kTenant;
        o.OrderNo = kOrderNo;
        o.OriginalRoot = originals();
        o.SelectedRoot = selections();
        o.PhotosJSONPath = indexPath();
        if (withLegacy) {
            o.MSSQLHost = QStringLiteral("legacy.test");
            o.MSSQLPort = 1433;
            o.MSSQLUser = velmora::testing::LegacyStandIn::kUser;
            o.MSSQLPassword = velmora::testing::LegacyStandIn::kPassword;
            o.MSSQLDBName = QStringLiteral("StoreDb");
        }
        return o;
    }

    std::filesystem::path originals() const { return dir_.path() / u8"原片"; }
    std::filesystem::path selections() const { return dir_.path() / u8"选片"; }
    std::filesystem::path indexPath() const { return dir_.path() / "server" / "photos.json"; }
    std::filesystem::path lockPath() const { return dir_.path() / "server" / "photos.json.lock"; }

    // `rel` under a root, UTF-8 and "/"-separated (a narrow string would be
    // read in the ANSI code page on Windows); folders on the way are made.
    static void file(const std::filesystem::path& root, const std::string& rel,
                     const std::string& bytes = "x") {
        const std::filesystem::path p = root / core::toPath(QString::fromStdString(rel));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Photo `index` of `round` in order folder `orderDir`; without its small
    // image when `complete` is false.
    static void trio(const std::filesystem::path& root, const std::string& orderDir,
                     const std::string& round, const std::string& index, bool complete = true) {
        const std::string base = orderDir + "/" + round + "/";
        file(root, base + "Original_IMG_" + index + ".jpg", "original " + index);
        file(root, base + "Preview/Preview_IMG_" + index + ".jpg");
        if (complete) file(root, base + "Small/Small_IMG_" + index + ".jpg");
    }

    photo::importer::Logf logger() {
        return [this](const QString& line) { log << line; };
    }
    bool logged(const QString& line) const { return log.contains(line); }
    bool loggedStarting(const QString& prefix) const {
        for (const QString& l : log)
            if (l.startsWith(prefix)) return true;
        return false;
    }

    core::Result<photo::importer::Preview> preview(const photo::importer::Options& o) {
        return photo::importer::ScanAndPreview(o, logger());
    }
    // Preview and import; fails the test when the preview fails.
    core::Status import(const photo::importer::Options& o, model::ImportResult& result) {
        auto p = preview(o);
        EXPECT_TRUE(p) << p.error().text().toStdString();
        if (!p) return core::fail(p.error());
        return photo::importer::Execute(o, *p, logger(), result);
    }

    QList<model::PhotoMeta> index() {
        auto loaded = photo::photosjson::LoadPhotos(core::pathString(indexPath()));
        EXPECT_TRUE(loaded) << loaded.error().text().toStdString();
        if (!loaded) return {};
        auto records = loaded->records();
        EXPECT_TRUE(records) << records.error().text().toStdString();
        return records ? *records : QList<model::PhotoMeta>();
    }

    // Every stored photo's three addresses end in a photoId of the index.
    void expectAddressesResolve() {
        QSet<QString> ids;
        for (const model::PhotoMeta& m : index()) ids.insert(m.PhotoID);
        const Rows stored = rows(
            "SELECT original_path, preview_path, thumb_path, file_name FROM "
            "biz_order_photo ORDER BY id");
        EXPECT_FALSE(stored.empty());
        const char* prefixes[] = {"tavik-photo://raw/", "tavik-photo://preview/",
                                  "tavik-photo://thumb/"};
        for (const auto& r : stored) {
            for (int i = 0; i < 3; ++i) {
                const QString addr = QString::fromStdString(r[size_t(i)]);
                ASSERT_TRUE(addr.startsWith(prefixes[i])) << addr.toStdString();
                EXPECT_TRUE(ids.contains(addr.mid(qsizetype(strlen(prefixes[i])))))
                    << r[3] << ": " << addr.toStdString();
            }
        }
    }

    QStringList log;

private:
    TempDir dir_;
};

}  // namespace velmora::testing

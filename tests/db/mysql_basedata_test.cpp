#include "db/mysql_basedata.h"

#include "core/text.h"

#include "support/tavik_pool.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using velmora::testing::errorOf;
using velmora::testing::StatementLog;

namespace {

// ---- Readers ----

class BaseDataReadersTest : public velmora::testing::TavikPoolTest {};

TEST_F(BaseDataReadersTest, EveryReaderRefusesAMissingTenantBeforeAnyStatement) {
    using Call = std::function<std::optional<core::Error>(db::Pool&, qint64)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"Names", [](db::Pool& p,
                     qint64 t) { return errorOf(db::ListExistingBaseDataNames(p, t, "product")); }},
        {"IDs", [](db::Pool& p,
                   qint64 t) { return errorOf(db::ListExistingBaseDataIDs(p, t, "series")); }},
        {"Products", [](db::Pool& p, qint64 t) { return errorOf(db::ListExistingProducts(p, t)); }},
        {"ShootInfo", [](db::Pool& p, qint64 t) { return errorOf(db::ListSeriesShootInfo(p, t)); }},
        {"Lines", [](db::Pool& p, qint64 t) { return errorOf(db::ListSeriesLines(p, t)); }},
        {"CostumeLines",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListSeriesLineCostumeLines(p, t)); }},
        {"Clothing",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListClothingSettingIDs(p, t)); }},
        {"CostumeIDs",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListSeriesLineCostumeIDs(p, t)); }},
        {"ShootCounts",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListShootCountNames(p, t)); }},
        {"Content", [](db::Pool& p, qint64 t) { return errorOf(db::ListSeriesWithContent(p, t)); }},
        {"Categories",
         [](db::Pool& p, qint64 t) {
             return errorOf(db::ListExistingCategoryNames(p, "biz_scenic_category", t));
         }},
    };
    for (const auto& [name, call] : calls) {
        for (qint64 tenant : {qint64{0}, qint64{-1}}) {
            SCOPED_TRACE(std::string(name) + " tenant " + std::to_string(tenant));
            StatementLog log;
            auto err = call(*pool, tenant);
            ASSERT_TRUE(err);
            EXPECT_TRUE(core::isError(*err, db::ErrTenantRequired)) << text(*err);
            EXPECT_TRUE(log.seen.isEmpty());
        }
    }
}

TEST_F(BaseDataReadersTest, UnknownKindsAndTablesAreRefusedBeforeTheTenantIsChecked) {
    const struct {
        const char* what;
        std::function<std::optional<core::Error>(db::Pool&)> call;
        QString want;
    } cases[] = {
        {"names",
         [](db::Pool& p) { return errorOf(db::ListExistingBaseDataNames(p, 0, "category")); },
         QStringLiteral("未知的基础资料类型 \"category\"")},
        {"ids",
         [](db::Pool& p) { return errorOf(db::ListExistingBaseDataIDs(p, 0, "biz_product; --")); },
         QStringLiteral("未知的基础资料类型 \"biz_product; --\"")},
        {"categories",
         [](db::Pool& p) { return errorOf(db::ListExistingCategoryNames(p, "biz_order", 0)); },
         QStringLiteral("不允许查询分类表 \"biz_order\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatementLog log;
        auto err = c.call(*pool);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->text(), c.want);
        EXPECT_FALSE(core::isError(*err, db::ErrTenantRequired));
        EXPECT_TRUE(log.seen.isEmpty());
    }
}

TEST_F(BaseDataReadersTest, NamesAndIdsOfEachKindAreTheTenantsTrimmed) {
    sql(QStringLiteral(
        "INSERT INTO biz_product (id, tenant_id, product_name) VALUES "
        "(1, 1, ' 相册 '), (2, 1, NULL), (3, 2, '别店商品');\n"
        "INSERT INTO biz_scenic (id, tenant_id, scenic_name) VALUES (4, 1, '海边'), (5, 2, '山');\n"
        "INSERT INTO biz_series (id, tenant_id, series_name) VALUES (6, 1, '百天\t'), (7, 2, "
        "'满月');"));
    const struct {
        const char* kind;
        QSet<QString> names;
        QHash<QString, qint64> ids;
    } cases[] = {
        {"product", {"相册", ""}, {{"相册", 1}, {"", 2}}},
        {"scenic", {"海边"}, {{"海边", 4}}},
        {"series", {"百天"}, {{"百天", 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto names = db::ListExistingBaseDataNames(*pool, 1, c.kind);
        ASSERT_TRUE(names) << text(names.error());
        EXPECT_EQ(*names, c.names);
        auto ids = db::ListExistingBaseDataIDs(*pool, 1, c.kind);
        ASSERT_TRUE(ids) << text(ids.error());
        EXPECT_EQ(*ids, c.ids);
    }
}

TEST_F(BaseDataReadersTest, ProductsAndShootInfo) {
    sql(QStringLiteral(
        "INSERT INTO biz_product (id, tenant_id, product_name, l1_category_name) VALUES "
        "(1, 1, ' 相册', ' 册类 '), (2, 1, '摆台', NULL), (3, 2, '相册', '别店');\n"
        "INSERT INTO biz_series (id, tenant_id, series_name, shoot_count_enabled, shoot_counts) "
        "VALUES (10, 1, 'a', 1, ' [\"拍摄1次\"] '), (11, 1, 'b', 0, NULL), (12, 1, 'c', 2, '[]'), "
        "(13, 2, 'd', 1, '[]');"));
    auto products = db::ListExistingProducts(*pool, 1);
    ASSERT_TRUE(products) << text(products.error());
    ASSERT_EQ(products->size(), 2);
    EXPECT_EQ(products->value("相册").ID, 1);
    EXPECT_EQ(products->value("相册").CategoryName, QStringLiteral("册类"));
    EXPECT_EQ(products->value("摆台").ID, 2);
    EXPECT_EQ(products->value("摆台").CategoryName, QString());

    auto info = db::ListSeriesShootInfo(*pool, 1);
    ASSERT_TRUE(info) << text(info.error());
    ASSERT_EQ(info->size(), 3);
    EXPECT_TRUE(info->value(10).Enabled);
    EXPECT_EQ(info->value(10).Counts, QStringLiteral("[\"拍摄1次\"]"));
    EXPECT_FALSE(info->value(11).Enabled);
    EXPECT_EQ(info->value(11).Counts, QString());
    EXPECT_FALSE(info->value(12).Enabled);  // only 1 means enabled
}

TEST_F(BaseDataReadersTest, SeriesLinesFlagsFollowTheirColumnsNullsIncluded) {
    struct Line {
        qint64 id;
        const char* name;
        const char *shootCountID, *album, *negative, *allSend;  // SQL literals
        qint64 wantShootCountID;
        bool wantHasMetrics, wantNegativeZero;
    };
    const Line lines[] = {
        {61, " 拍摄1次 ", "9", "NULL", "NULL", "0", 9, false, false},
        {62, "拍摄2次", "NULL", "NULL", "0", "0", 0, true, true},
        {63, "拍摄3次", "9", "3", "NULL", "0", 9, true, false},
        {64, "拍摄4次", "9", "NULL", "NULL", "1", 9, true, false},
        {65, "拍摄5次", "9", "NULL", "NULL", "NULL", 9, false, false},
        {66, "拍摄6次", "9", "NULL", "0", "NULL", 9, true, false},
        {67, "拍摄7次", "9", "NULL", "-1", "1", 9, true, false},
    };
    for (const Line& l : lines) {
        sql(QStringLiteral(
                "INSERT INTO biz_series_line (id, tenant_id, series_id, shoot_count_name, "
                "shoot_count_id, album_count, negative_count, negative_all_send) "
                "VALUES (%1, 1, 50, '%2', %3, %4, %5, %6);")
                .arg(l.id)
                .arg(QString::fromUtf8(l.name), l.shootCountID, l.album, l.negative, l.allSend));
    }
    sql(QStringLiteral(
        "INSERT INTO biz_series (id, tenant_id, series_name) VALUES (50, 1, 'a'), (51, 1, 'b'), "
        "(52, 1, 'no lines');\n"
        "INSERT INTO biz_series_line (id, tenant_id, series_id, shoot_count_name) VALUES "
        "(68, 1, 51, '拍摄1次'), (69, 2, 53, '拍摄1次');"));

    auto got = db::ListSeriesLines(*pool, 1);
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_EQ(got->size(), 2);  // series 52 has no lines, 53 is another store's
    const QHash<QString, db::SeriesLineRef> s50 = got->value(50);
    ASSERT_EQ(s50.size(), 7);
    for (const Line& l : lines) {
        const QString key = core::trimSpace(QString::fromUtf8(l.name));
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(s50.contains(key));
        EXPECT_EQ(s50[key].ID, l.id);
        EXPECT_EQ(s50[key].ShootCountID, l.wantShootCountID);
        EXPECT_EQ(s50[key].HasMetrics, l.wantHasMetrics);
        EXPECT_EQ(s50[key].NegativeZero, l.wantNegativeZero);
    }
    EXPECT_EQ(got->value(51).value("拍摄1次").ID, 68);

    auto content = db::ListSeriesWithContent(*pool, 1);
    ASSERT_TRUE(content) << text(content.error());
    EXPECT_EQ(*content, (QSet<qint64>{50, 51}));
}

TEST_F(BaseDataReadersTest, CostumesClothingShootCountsAndCategories) {
    sql(QStringLiteral(
        "INSERT INTO biz_series_line_costume (id, tenant_id, series_id, line_id, costume_id) "
        "VALUES "
        "(83, 1, 5, 70, NULL), (81, 1, 5, 70, 600), (82, 1, 5, 71, NULL), (84, 2, 5, 72, NULL);\n"
        "INSERT INTO biz_clothing_setting (id, tenant_id, clothing_name) VALUES "
        "(600, 1, ' 通用服装 '), (601, 2, '别店服装');\n"
        "INSERT INTO biz_shoot_count (id, tenant_id, count_name) VALUES "
        "(1, NULL, '拍摄1次'), (2, 1, ' 拍摄2次'), (3, 2, '拍摄3次');\n"
        "INSERT INTO biz_product_category (id, tenant_id, category_name) VALUES (11, 1, ' 相册 '), "
        "(12, 2, '别店');\n"
        "INSERT INTO biz_scenic_category (id, tenant_id, category_name) VALUES (13, 1, "
        "'主题场景');\n"
        "INSERT INTO biz_series_category (id, tenant_id, category_name) VALUES (14, 1, '儿童');"));

    auto lines = db::ListSeriesLineCostumeLines(*pool, 1);
    ASSERT_TRUE(lines) << text(lines.error());
    EXPECT_EQ(*lines, (QSet<qint64>{70, 71}));
    auto missing = db::ListSeriesLineCostumeIDs(*pool, 1);
    ASSERT_TRUE(missing) << text(missing.error());
    EXPECT_EQ(*missing, (std::vector<qint64>{82, 83}));
    auto clothing = db::ListClothingSettingIDs(*pool, 1);
    ASSERT_TRUE(clothing) << text(clothing.error());
    EXPECT_EQ(*clothing, (QHash<QString, qint64>{{"通用服装", 600}}));
    auto shoots = db::ListShootCountNames(*pool, 1);
    ASSERT_TRUE(shoots) << text(shoots.error());
    EXPECT_EQ(*shoots, (QHash<QString, qint64>{{"拍摄1次", 1}, {"拍摄2次", 2}}));

    const struct {
        const char* table;
        QHash<QString, qint64> want;
    } cats[] = {{"biz_product_category", {{"相册", 11}}},
                {"biz_scenic_category", {{"主题场景", 13}}},
                {"biz_series_category", {{"儿童", 14}}}};
    for (const auto& c : cats) {
        SCOPED_TRACE(c.table);
        auto got = db::ListExistingCategoryNames(*pool, c.table, 1);
        ASSERT_TRUE(got) << text(got.error());
        EXPECT_EQ(*got, c.want);
    }
}

// ---- Writer ----

class BaseDataWriterTest : public velmora::testing::TavikPoolTest {
protected:
    // Two ids of one millisecond that differ only in the sequence bits.
    static constexpr qint64 base = (qint64{1} << 59) + (qint64{777} << 22);

    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        // What the store holds before: rows the repairs address.
        sql(QStringLiteral(
            "INSERT INTO biz_product (id, tenant_id, product_name, l1_category_id, "
            "l1_category_name) "
            "VALUES (11, 7, '旧品A', 5, '未分类'), (12, 7, '旧品B', 6, '摆台'), (13, 8, '别店', "
            "NULL, '');\n"
            "INSERT INTO biz_series (id, tenant_id, series_name) VALUES (21, 7, '旧套系');\n"
            "INSERT INTO biz_series_line (id, tenant_id, series_id, shoot_count_id, album_count, "
            "negative_count, negative_all_send) VALUES (31, 7, 21, 9, NULL, NULL, 0), "
            "(32, 7, 21, 9, NULL, 0, 0), (33, 7, 21, NULL, 1, 1, 0), (34, 7, 21, 9, 2, NULL, 0);\n"
            "INSERT INTO biz_series_line_costume (id, tenant_id, series_id, line_id, costume_id) "
            "VALUES (41, 7, 21, 31, NULL);"));
    }

    static db::BaseDataRows fullPlan() {
        db::BaseDataRows p;
        p.ProductCategories = {{101, 7, "相册", 0}};
        p.ScenicCategories = {{102, 7, "主题场景", 0}};
        p.SeriesCategories = {{103, 7, "儿童套系", 0}};
        p.Products = {{base + 1, 7, "十寸相册", 101, "相册", "本", 199500000, 80250000, 1, 0,
                       "备注", "2024-05-06 07:08:09"},
                      {base + 2, 7, "摆台", std::nullopt, "", "", 0, 0, 0, 1, "", ""}};
        // 12 was read uncategorised and has had a category since; 13 is another store's.
        p.ProductCatFixes = {
            {11, 7, 101, "相册", "未分类"}, {12, 7, 101, "相册", ""}, {13, 7, 101, "相册", ""}};
        p.Scenics = {{301, 7, "海边", "common", 102, "主题场景", 920000000000001011, "1级",
                      10500000, 20000000, "海滨路1号", 1, 0, "", ""}};
        p.Series = {
            {401, 7, "百天套系", 103, "儿童套系", 1999000000, 1, 0, "说明", "2023-01-02 03:04:05"}};
        p.ShootCounts = {{501, 7, "拍摄2次", 1}};
        p.Clothes = {{601, 7, "通用服装", "common", 0, "tyfz"}};
        p.SeriesShootUpds = {{21, 7, "[\"拍摄1次\"]"}, {401, 7, "[\"拍摄1次\",\"拍摄2次\"]"}};
        p.SeriesLines = {
            {701, 7, 401, 0, "拍摄1次", "product", 0, "", std::nullopt, std::nullopt, 0},
            {702, 7, 401, 501, "拍摄2次", "product", 1, "2023-01-02 03:04:05", 10, -1, 1}};
        p.SeriesLineMetrics = {{31, 7, 5, 8, 0}, {34, 7, 1, 1, 0}};
        p.SeriesLineAllSendFixes = {{32, 7}};
        p.SeriesLineCostumeFixes = {{41, 7, 601, "通用服装"}};
        p.SeriesLineCostumes = {{801, 7, 401, 702, 601, "通用服装", 2, 0},
                                {802, 7, 401, 701, 0, "无档案", 1, 1}};
        p.SeriesLineIDFixes = {{33, 7, 501}};
        p.SeriesLineProds = {{901, 7, 401, 701, base + 1, 0, 2, "含"}};
        return p;
    }

    // Every row of every table the plan touches.
    Rows snapshot() {
        Rows all;
        for (const char* t :
             {"biz_product_category", "biz_scenic_category", "biz_series_category", "biz_product",
              "biz_scenic", "biz_series", "biz_shoot_count", "biz_clothing_setting",
              "biz_series_line", "biz_series_line_costume", "biz_series_line_product"}) {
            for (auto& r : rows(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(t))) {
                r.insert(r.begin(), t);
                all.push_back(std::move(r));
            }
        }
        return all;
    }

    // Whether `column` of the row holds the server's current time (within a minute).
    bool isNow(const char* table, const char* column, qint64 id) {
        return scalar(QStringLiteral("SELECT ABS(TIMESTAMPDIFF(SECOND, %2, NOW())) < 60 FROM %1 "
                                     "WHERE id = ?")
                          .arg(table, column),
                      {qlonglong{id}}) == "1";
    }
};

TEST_F(BaseDataWriterTest, EmptyOrCategoryOnlyPlansOpenNoTransaction) {
    db::BaseDataRows categoriesOnly;
    categoriesOnly.ProductCategories = {{101, 7, "相册", 0}};
    categoriesOnly.ScenicCategories = {{102, 7, "主题场景", 0}};
    categoriesOnly.SeriesCategories = {{103, 7, "儿童套系", 0}};
    for (const db::BaseDataRows& plan : {db::BaseDataRows{}, categoriesOnly}) {
        StatementLog log;
        auto n = db::InsertBaseDataTx(*pool, plan);
        ASSERT_TRUE(n) << text(n.error());
        EXPECT_EQ(*n, 0);
        EXPECT_TRUE(log.seen.isEmpty()) << log.seen.join("\n").toStdString();
    }
    EXPECT_EQ(
        count("biz_product_category") + count("biz_scenic_category") + count("biz_series_category"),
        0);
}

TEST_F(BaseDataWriterTest, AFullPlanIsWrittenAsPlannedInOneTransaction) {
    StatementLog log;
    auto n = db::InsertBaseDataTx(*pool, fullPlan());
    ASSERT_TRUE(n) << text(n.error());
    EXPECT_EQ(*n, 21);  // rows planned outside the category lists, matched or not
    EXPECT_EQ(log.startingWith("BEGIN"), 1);
    EXPECT_EQ(log.startingWith("COMMIT"), 1);
    EXPECT_EQ(log.startingWith("ROLLBACK"), 0);

    EXPECT_EQ(rows("SELECT id, tenant_id, category_name, sort FROM biz_product_category"),
              (Rows{{"101", "7", "相册", "0"}}));
    for (const char* t : {"biz_scenic_category", "biz_series_category"}) {
        SCOPED_TRACE(t);
        auto got = rows(QStringLiteral("SELECT id, parent_id, parent_name, category_name, level "
                                       "FROM %1")
                            .arg(t));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][1], "0");
        EXPECT_EQ(got[0][2], "NULL");
        EXPECT_EQ(got[0][4], "1");
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT id, tenant_id, product_name, l1_category_id, "
                                  "l1_category_name, unit, sale_price, cost_price, status, sort, "
                                  "remark FROM biz_product WHERE id > 100 ORDER BY id")),
              (Rows{{std::to_string(base + 1), "7", "十寸相册", "101", "相册", "本", "199.50",
                     "80.25", "1", "0", "备注"},
                    {std::to_string(base + 2), "7", "摆台", "NULL", "", "", "0.00", "0.00", "0",
                     "1", ""}}));
    EXPECT_EQ(scalar("SELECT create_time FROM biz_product WHERE id = ?", {qlonglong{base + 1}}),
              "2024-05-06 07:08:09");
    EXPECT_TRUE(isNow("biz_product", "create_time", base + 2));  // empty time: the server's now
    // The category repair fills only a product of the tenant that still holds
    // the uncategorised text it was read with.
    EXPECT_EQ(rows("SELECT id, l1_category_id, l1_category_name FROM biz_product WHERE id < 100 "
                   "ORDER BY id"),
              (Rows{{"11", "101", "相册"}, {"12", "6", "摆台"}, {"13", "NULL", ""}}));
    EXPECT_TRUE(isNow("biz_product", "update_time", 11));
    EXPECT_EQ(rows("SELECT scenic_name, scenic_type, category_id, category_name, level_id, "
                   "level_name, cost_price, sale_price, address, status FROM biz_scenic"),
              (Rows{{"海边", "common", "102", "主题场景", "920000000000001011", "1级", "10.50",
                     "20.00", "海滨路1号", "1"}}));
    EXPECT_EQ(rows("SELECT id, series_name, l1_category_id, l1_category_name, sale_price, "
                   "shelf_status, remark, create_time, shoot_count_enabled, shoot_counts "
                   "FROM biz_series ORDER BY id"),
              (Rows{{"21", "旧套系", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "1",
                     "[\"拍摄1次\"]"},
                    {"401", "百天套系", "103", "儿童套系", "1999.00", "1", "说明",
                     "2023-01-02 03:04:05", "1", "[\"拍摄1次\",\"拍摄2次\"]"}}));
    EXPECT_EQ(rows("SELECT id, tenant_id, count_name, sort FROM biz_shoot_count"),
              (Rows{{"501", "7", "拍摄2次", "1"}}));
    EXPECT_EQ(rows("SELECT clothing_name, clothing_type, status, pinyin_initials "
                   "FROM biz_clothing_setting"),
              (Rows{{"通用服装", "common", "1", "tyfz"}}));
    EXPECT_EQ(
        rows("SELECT id, series_id, shoot_count_id, shoot_count_name, service_type, "
             "photo_count, album_count, negative_count, negative_all_send, sort "
             "FROM biz_series_line ORDER BY id"),
        (Rows{{"31", "21", "9", "NULL", "NULL", "NULL", "5", "8", "0", "0"},      // metrics filled
              {"32", "21", "9", "NULL", "NULL", "NULL", "NULL", "-1", "1", "0"},  // all sent
              {"33", "21", "501", "NULL", "NULL", "NULL", "1", "1", "0", "0"},    // id filled
              {"34", "21", "9", "NULL", "NULL", "NULL", "2", "NULL", "0", "0"},   // kept
              {"701", "401", "NULL", "拍摄1次", "product", "NULL", "NULL", "NULL", "0", "0"},
              {"702", "401", "501", "拍摄2次", "product", "NULL", "10", "-1", "1", "1"}}));
    EXPECT_TRUE(isNow("biz_series_line", "create_time", 701));
    EXPECT_EQ(scalar("SELECT create_time FROM biz_series_line WHERE id = 702"),
              "2023-01-02 03:04:05");
    EXPECT_EQ(rows("SELECT id, series_id, line_id, costume_id, costume_name, quantity, sort "
                   "FROM biz_series_line_costume ORDER BY id"),
              (Rows{{"41", "21", "31", "601", "通用服装", "NULL", "0"},
                    {"801", "401", "702", "601", "通用服装", "2", "0"},
                    {"802", "401", "701", "NULL", "无档案", "1", "1"}}));
    EXPECT_EQ(rows("SELECT id, series_id, line_id, product_id, sort, page_count, quantity, remark "
                   "FROM biz_series_line_product"),
              (Rows{{"901", "401", "701", std::to_string(base + 1), "0", "NULL", "2", "含"}}));
}

// What the readers count as open is what the fills land on: a fill that
// matches less is planned again on every run and never lands.
TEST_F(BaseDataWriterTest, EachFillLandsExactlyWhereItsReaderSeesItOpen) {
    const struct {
        qint64 id;
        const char* stored;  // SQL literal
        bool open;
    } products[] = {
        {51, "NULL", true},      {52, "''", true},      {53, "'未分类'", true},
        {54, "' 未分类'", true}, {55, "' '", true},     {56, "'\u3000未分类\t'", true},
        {57, "'\u3000'", true},  {58, "'摆件'", false}, {59, "' 未分类x'", false},
    };
    for (const auto& c : products) {
        sql(QStringLiteral("INSERT INTO biz_product (id, tenant_id, product_name, "
                           "l1_category_name) VALUES (%1, 9, 'p%1', %2);")
                .arg(c.id)
                .arg(QString::fromUtf8(c.stored)));
    }
    const struct {
        qint64 id;
        const char *shootCountID, *album, *negative, *allSend;  // SQL literals
    } lines[] = {
        {61, "NULL", "NULL", "NULL", "0"}, {62, "0", "NULL", "NULL", "NULL"},
        {63, "7", "NULL", "NULL", "1"},    {64, "0", "NULL", "NULL", "2"},
        {65, "-3", "2", "NULL", "NULL"},   {66, "NULL", "NULL", "0", "NULL"},
    };
    for (const auto& l : lines) {
        sql(QStringLiteral("INSERT INTO biz_series_line (id, tenant_id, series_id, "
                           "shoot_count_name, shoot_count_id, album_count, negative_count, "
                           "negative_all_send) VALUES (%1, 9, 90, 'l%1', %2, %3, %4, %5);")
                .arg(l.id)
                .arg(l.shootCountID, l.album, l.negative, l.allSend));
    }
    auto read = db::ListExistingProducts(*pool, 9);
    ASSERT_TRUE(read) << text(read.error());
    auto readLines = db::ListSeriesLines(*pool, 9);
    ASSERT_TRUE(readLines) << text(readLines.error());
    const QHash<QString, db::SeriesLineRef> byName = readLines->value(90);

    // A fix for every product the planner would fix, with what it read; a
    // metric and an id fill for every line.
    db::BaseDataRows plan;
    for (const auto& c : products) {
        const db::ExistingProduct e = read->value(QStringLiteral("p%1").arg(c.id));
        ASSERT_EQ(e.CategoryName.isEmpty() || e.CategoryName == "未分类", c.open) << c.stored;
        if (c.open) plan.ProductCatFixes.push_back({e.ID, 9, 101, "相册", e.StoredCategoryName});
    }
    for (const auto& l : lines) {
        plan.SeriesLineMetrics.push_back({l.id, 9, 5, 8, 0});
        plan.SeriesLineIDFixes.push_back({l.id, 9, 501});
    }
    auto n = db::InsertBaseDataTx(*pool, plan);
    ASSERT_TRUE(n) << text(n.error());

    for (const auto& c : products) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(scalar("SELECT COALESCE(l1_category_id, 0) FROM biz_product WHERE id = ?",
                         {qlonglong{c.id}}),
                  c.open ? "101" : "0");
    }
    for (const auto& l : lines) {
        SCOPED_TRACE(l.id);
        const db::SeriesLineRef ref = byName.value(QStringLiteral("l%1").arg(l.id));
        ASSERT_EQ(ref.ID, l.id);
        const auto got = rows(
            "SELECT shoot_count_id, album_count FROM biz_series_line "
            "WHERE id = ?",
            {qlonglong{l.id}});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][0] == "501", ref.ShootCountID == 0) << got[0][0];
        EXPECT_EQ(got[0][1] == "5", !ref.HasMetrics) << got[0][1];
    }
    // And once landed, the readers see nothing open.
    auto after = db::ListSeriesLines(*pool, 9);
    ASSERT_TRUE(after) << text(after.error());
    for (const db::SeriesLineRef& ref : after->value(90)) {
        EXPECT_NE(ref.ShootCountID, 0) << ref.ID;
        EXPECT_TRUE(ref.HasMetrics) << ref.ID;
    }
}

TEST_F(BaseDataWriterTest, AFailingStepLeavesNothingOfThePlan) {
    const struct {
        const char* table;
        QString prefix;
    } cases[] = {
        {"biz_product_category", QStringLiteral("写入商品分类 \"相册\" 失败: ")},
        {"biz_series_line", QStringLiteral("写入套系服务详情（套系 401）失败: ")},
        {"biz_series_line_product",
         QStringLiteral("写入套系商品（套系 401 / 商品 %1）失败: ").arg(base + 1)},
    };
    const Rows before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        failInsertsInto(c.table);
        auto n = db::InsertBaseDataTx(*pool, fullPlan());
        sql(QStringLiteral("DROP TRIGGER boom_%1;").arg(c.table));
        ASSERT_FALSE(n);
        ASSERT_NE(n.error().cause(), nullptr);  // the statement's error is kept
        EXPECT_TRUE(n.error().cause()->text().contains("boom")) << text(n.error());
        EXPECT_EQ(n.error().text(), c.prefix + n.error().cause()->text());
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(BaseDataWriterTest, AFailingRepairNamesItsRow) {
    // A repair that the column refuses (a name too long for it) fails the plan too.
    db::BaseDataRows plan;
    plan.SeriesLineCostumeFixes = {{41, 7, 601, QString(65, u'x')}};
    auto n = db::InsertBaseDataTx(*pool, plan);
    ASSERT_FALSE(n);
    EXPECT_TRUE(n.error().text().startsWith(QStringLiteral("补套系服装档案（行 41）失败: ")))
        << text(n.error());
    EXPECT_EQ(scalar("SELECT costume_id FROM biz_series_line_costume WHERE id = 41"), "");
}

}  // namespace

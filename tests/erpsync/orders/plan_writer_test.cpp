#include "erpsync/orders/plan_writer.h"

#include "core/money.h"
#include "support/legacy_rows.h"
#include "support/mariadb.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

namespace velmora::erpsync {
namespace {

using testing::legacyRow;

constexpr qint64 kTenant = 7;
// The day the plans are made, for the appointments' judgement.
const core::Clock kClock = [] { return QDateTime(QDate(2023, 6, 10), QTime(12, 0)); };

TEST(ExecCountMap, KeysInByteOrderEmptyFirst) {
    const struct {
        const char* name;
        CountMap in;
        const char* want;
    } cases[] = {
        {"empty map", {}, ""},
        {"empty key and 云闪付",
         {{QStringLiteral("云闪付"), 2}, {QString(), 1}},
         "（空）×1、云闪付×2"},
        // U+FF21 sorts before U+1F600 in UTF-16 units, after it in UTF-8 bytes.
        {"bytes, not UTF-16 units",
         {{QStringLiteral("Ａ"), 1}, {QStringLiteral("😀"), 3}, {QStringLiteral("b"), 4}},
         "b×4、Ａ×1、😀×3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fmtCountMap(c.in), QString::fromUtf8(c.want));
    }
}

class ExecRowsTest : public testing::TavikTest {};

TEST_F(ExecRowsTest, StopsAtTheFirstFailingRowWithItsText) {
    sql("CREATE TABLE t (id BIGINT PRIMARY KEY, v DATETIME NULL);");
    auto tx = admin().begin();
    ASSERT_TRUE(tx.has_value()) << tx.error().text().toStdString();
    const QString ins = QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)");
    ASSERT_TRUE(execRows(*tx, ins, {}).has_value());
    const ArgRows rows{{qlonglong(1), db::Null},
                       {qlonglong(2), QStringLiteral("2024-01-02 03:04:05")},
                       {qlonglong(3), QStringLiteral("")},  // '' is refused under strict mode
                       {qlonglong(4), db::Null}};
    const core::Status st = execRows(*tx, ins, rows);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().text().contains(QStringLiteral("Incorrect datetime value")))
        << st.error().text().toStdString();
    EXPECT_EQ(st.error().cause(), nullptr);
    ASSERT_TRUE(tx->commit().has_value());
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), QStringLiteral("1,2"));
}

// ---- the plan writer ----

// A statement's columns as the writer must fill them, in placeholder order: a
// plain name takes the row's next value, "name=text" is a fixed value
// ("name=NULL" NULL, "name=NOW" the time of writing), "name?NOW" takes the next
// value and the time of writing when that is NULL.
using ColSpec = QStringList;

const ColSpec kOrderCols{"id",
                         "tenant_id",
                         "order_status",
                         "paid_status",
                         "refundable_amount",
                         "order_no",
                         "business_type=series_business",
                         "series_id=NULL",
                         "series_name",
                         "service_type=ET",
                         "order_type=NORMAL",
                         "list_price",
                         "final_price",
                         "order_time",
                         "receptionist_name",
                         "remark",
                         "order_channel",
                         "customer_attribute",
                         "child_gender",
                         "child_region",
                         "child_level",
                         "create_time?NOW",
                         "update_time=NOW"};
const ColSpec kCustomerCols{
    "id",     "tenant_id", "order_id",    "sort",   "customer_name",  "salutation",
    "gender", "birthday",  "age_segment", "mobile", "member_card_no", "region",
    "address"};
const ColSpec kLineCols{"id",
                        "tenant_id",
                        "order_id",
                        "order_status",
                        "current_step_code",
                        "shoot_round",
                        "shoot_count_name",
                        "detail_type=product",
                        "sort",
                        "create_time=NOW",
                        "update_time=NOW"};
const ColSpec kProductCols{"id",
                           "tenant_id",
                           "order_id",
                           "order_line_id",
                           "order_line_product_uid",
                           "product_id=NULL",
                           "product_name",
                           "page_count",
                           "quantity",
                           "sale_price",
                           "remark",
                           "sort",
                           "create_time=NOW",
                           "update_time=NOW"};
const ColSpec kPlusCols{"id",
                        "tenant_id",
                        "order_id",
                        "order_line_id",
                        "order_line_product_uid",
                        "product_id=NULL",
                        "product_name",
                        "quantity=1",
                        "sale_price",
                        "remark=后期加购",
                        "sort=1",
                        "create_time=NOW",
                        "update_time=NOW"};
const ColSpec kSelectionCols{"id",
                             "tenant_id",
                             "order_id",
                             "order_line_id",
                             "shoot_round=1",
                             "selection_product_uid",
                             "source_order_line_product_uid",
                             "change_type=add",
                             "product_name",
                             "quantity=1",
                             "sale_price",
                             "remark",
                             "sort",
                             "create_time=NOW",
                             "update_time=NOW"};
const ColSpec kPickupCols{"id",
                          "tenant_id",
                          "order_id",
                          "order_line_id",
                          "order_line_product_id",
                          "product_row_type=order_product",
                          "selection_product_id=NULL",
                          "order_line_product_uid",
                          "pickup_quantity",
                          "remark",
                          "create_time?NOW",
                          "create_by",
                          "pickup_method",
                          "pickup_result",
                          "pickup_time",
                          "handler_id",
                          "handler_name",
                          "next_pickup_date=NULL",
                          "courier_company",
                          "tracking_no",
                          "update_time=NOW",
                          "update_by"};
const ColSpec kMemberCols{"id",
                          "tenant_id",
                          "card_no",
                          "card_type=NULL",
                          "holder_name",
                          "phone",
                          "customer_id",
                          "level=NULL",
                          "status=0",
                          "gift_balance=0",
                          "available_points=0",
                          "total_points=0",
                          "total_consumption_count=0",
                          "total_consumption_amount=0",
                          "principal_balance",
                          "issue_date",
                          "expire_date=NULL",
                          "create_time=NOW",
                          "update_time=NOW",
                          "gender",
                          "birthday",
                          "region",
                          "address",
                          "remark"};
const ColSpec kTxnCols{"id",
                       "tenant_id",
                       "order_id",
                       "transaction_type=receive",
                       "phase",
                       "item_value",
                       "item_label",
                       "staff_name",
                       "staff_id",
                       "amount",
                       "entry_date",
                       "remark",
                       "create_time?NOW",
                       "update_time?NOW",
                       "create_by"};
const ColSpec kPdCols{"id",     "tenant_id", "transaction_id",  "method_value",   "method_label",
                      "amount", "card_no",   "create_time?NOW", "update_time?NOW"};
const ColSpec kBillCols{"id",
                        "tenant_id",
                        "order_id",
                        "order_line_id",
                        "phase=later",
                        "category=后期收款",
                        "item_value=selection_amount",
                        "item_label=选片消费",
                        "content=老系统后期加购",
                        "receivable_amount",
                        "remark=老系统后期加购",
                        "create_time=NOW",
                        "update_time=NOW",
                        "create_by"};
const ColSpec kScheduleCols{"id",
                            "tenant_id",
                            "order_id",
                            "order_line_id",
                            "service_type",
                            "step_code",
                            "step_name",
                            "step_seq",
                            "round_index",
                            "round_nature",
                            "shoot_count_id",
                            "shoot_count_name",
                            "plan_status",
                            "exec_status",
                            "finish_time",
                            "owner_staff_id",
                            "owner_staff_name",
                            "owner_position_code",
                            "participants_snapshot",
                            "create_time=NOW",
                            "update_time=NOW"};
const ColSpec kShootRecCols{"id",
                            "tenant_id",
                            "order_id",
                            "order_line_id",
                            "shoot_round=1",
                            "record_status=active",
                            "shoot_date",
                            "shoot_finished=1",
                            "photographer_id",
                            "photographer_name",
                            "photographer_assistant_id",
                            "photographer_assistant_name",
                            "makeup_id",
                            "makeup_name",
                            "makeup_assistant_id",
                            "makeup_assistant_name",
                            "create_time=NOW",
                            "update_time=NOW"};
const ColSpec kApptCols{"id",
                        "tenant_id",
                        "calendar_type",
                        "reservation_type",
                        "appointment_status",
                        "finished_time",
                        "result_order_status",
                        "shoot_progress_status",
                        "shoot_round",
                        "order_id",
                        "order_customer_id",
                        "order_line_id",
                        "customer_name",
                        "salutation",
                        "mobile",
                        "service_type",
                        "staff_id",
                        "staff_name",
                        "makeup_staff_id",
                        "makeup_staff_name",
                        "slot_id=NULL",
                        "appointment_date",
                        "appointment_time_text",
                        "create_time=NOW",
                        "update_time=NOW"};
// Updates: the SET columns in placeholder order; the row's last value is the id.
const ColSpec kLineUpdCols{"order_status",
                           "status_changed_time",
                           "completed_time",
                           "assigned_photographer_id",
                           "assigned_photographer_name",
                           "photographer_assistant_id",
                           "photographer_assistant_name",
                           "assigned_makeup_id",
                           "assigned_makeup_name",
                           "makeup_assistant_id",
                           "makeup_assistant_name",
                           "update_time=NOW"};

const QString kNow = QStringLiteral("\x01NOW");

// A value as the database stores it: only db::Null is NULL, a null text binds
// as the empty text.
QString valueText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    if (v.metaType().id() == QMetaType::QDateTime) {
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

// What the store must hold after the plan is written: table → id → column → value.
class Expected {
public:
    void insert(const QString& table, const ColSpec& cols, const ArgRow& row) {
        int next = 0;
        QHash<QString, QString> want;
        for (const QString& c : cols) {
            if (const qsizetype eq = c.indexOf(u'='); eq > 0) {
                const QString fixed = c.mid(eq + 1);
                want.insert(c.left(eq), fixed == u"NOW" ? kNow : fixed);
            } else if (c.endsWith(u"?NOW")) {
                const QString v = valueText(row.value(next++));
                want.insert(c.chopped(4), v == u"NULL" ? kNow : v);
            } else {
                want.insert(c, valueText(row.value(next++)));
            }
        }
        EXPECT_EQ(next, row.size()) << table.toStdString() << ": values and placeholders differ";
        tables_[table][row.value(0).toLongLong()] = want;
    }
    void update(const QString& table, const ColSpec& cols, const ArgRow& row) {
        auto& want = tables_[table][row.last().toLongLong()];
        ASSERT_FALSE(want.isEmpty()) << table.toStdString() << ": update of a row not inserted";
        int next = 0;
        for (const QString& c : cols) {
            if (c.endsWith(u"=NOW")) {
                want.insert(c.chopped(4), kNow);
            } else {
                want.insert(c, valueText(row.value(next++)));
            }
        }
        EXPECT_EQ(next + 1, row.size()) << table.toStdString();
    }
    // Planned rows as the writer binds them.
    template <typename Row>
    void updateAll(const QString& table, const ColSpec& cols, const std::vector<Row>& rows) {
        for (const Row& row : rows) update(table, cols, planArgs(row));
    }
    template <typename Row>
    void insertAll(const QString& table, const ColSpec& cols, const std::vector<Row>& rows) {
        for (const Row& row : rows) insert(table, cols, planArgs(row));
    }

    // Every expected row column by column, and no other rows in those tables.
    void verify(db::Pool& pool) const {
        auto now = pool.queryRow(QStringLiteral("SELECT NOW()"));
        ASSERT_TRUE(now.has_value());
        const QDateTime dbNow = now->at(0).toDateTime();
        for (const auto& [table, rows] : tables_) {
            auto n = pool.queryRow(QStringLiteral("SELECT COUNT(*) FROM ") + table);
            ASSERT_TRUE(n.has_value()) << n.error().text().toStdString();
            EXPECT_EQ(n->at(0).toLongLong(), qint64(rows.size())) << table.toStdString();
            for (const auto& [id, want] : rows) {
                const QStringList cols = want.keys();
                auto got = pool.queryRow(QStringLiteral("SELECT %1 FROM %2 WHERE id=?")
                                             .arg(cols.join(QStringLiteral(", ")), table),
                                         {qlonglong(id)});
                ASSERT_TRUE(got.has_value())
                    << table.toStdString() << " " << id << ": " << got.error().text().toStdString();
                for (qsizetype i = 0; i < cols.size(); ++i) {
                    const QString w = want.value(cols[i]);
                    const QVariant g = got->at(i);
                    const std::string where = (table + u'.' + cols[i]).toStdString();
                    if (w == kNow) {
                        ASSERT_FALSE(g.isNull()) << where;
                        EXPECT_LE(std::abs(g.toDateTime().secsTo(dbNow)), 120) << where;
                        continue;
                    }
                    const QString t = valueText(g);
                    bool wNum = false, tNum = false;
                    const double wv = w.toDouble(&wNum), tv = t.toDouble(&tNum);
                    if (wNum && tNum) {
                        EXPECT_EQ(wv, tv) << where;  // DECIMAL reads back as "12.50"
                    } else {
                        EXPECT_EQ(t, w) << where;
                    }
                }
            }
        }
    }

private:
    std::map<QString, std::map<qint64, QHash<QString, QString>>> tables_;
};

Expected expectedOf(const syncPlan& p) {
    Expected e;
    e.insert(
        QStringLiteral("biz_order"), kOrderCols,
        {qlonglong(p.OrderID), qlonglong(p.TenantID), p.OrderStatus, p.PaidStatus,
         core::amountStr(p.RefundableAmount), p.OrderNo, p.SeriesName, core::amountStr(p.ListPrice),
         core::amountStr(p.FinalPrice), nullStr(p.OrderTime), p.ReceptionistName, p.Remark,
         nullStr(p.OrderChannel), nullStr(p.CustomerAttribute), nullStr(p.ChildGender),
         nullStr(p.ChildRegion), nullStr(p.ChildLevel), nullStr(p.CreateTime)});
    e.insertAll(QStringLiteral("biz_order_customer"), kCustomerCols, p.Customers);
    e.insertAll(QStringLiteral("biz_order_line"), kLineCols, p.Lines);
    e.insertAll(QStringLiteral("biz_order_line_product"), kProductCols, p.Products);
    e.insertAll(QStringLiteral("biz_order_line_product"), kPlusCols, p.PlusRows);
    e.insertAll(QStringLiteral("biz_order_line_selection_product"), kSelectionCols, p.Selections);
    e.insertAll(QStringLiteral("biz_order_pickup_item"), kPickupCols, p.Pickups);
    e.insertAll(QStringLiteral("biz_member"), kMemberCols, p.Members);
    e.insertAll(QStringLiteral("biz_order_finance_transaction"), kTxnCols, p.Txns);
    e.insertAll(QStringLiteral("biz_order_finance_payment_detail"), kPdCols, p.Pds);
    if (p.LaterBill)
        e.insert(QStringLiteral("biz_order_finance_bill"), kBillCols, planArgs(*p.LaterBill));
    e.insertAll(QStringLiteral("biz_order_schedule"), kScheduleCols, p.Schedules);
    e.insertAll(QStringLiteral("biz_order_line_shoot_record"), kShootRecCols, p.ShootRec);
    e.updateAll(QStringLiteral("biz_order_line"), kLineUpdCols, p.LineUpd);
    const ArgRow firstLine{qlonglong(p.FirstLineID)};
    if (p.AlbumCount > 0) {
        e.update(QStringLiteral("biz_order_line"), {"album_count", "update_time=NOW"},
                 ArgRow{p.AlbumCount} + firstLine);
    }
    if (p.NegativeCount > 0) {
        e.update(QStringLiteral("biz_order_line"), {"negative_count", "update_time=NOW"},
                 ArgRow{p.NegativeCount} + firstLine);
    }
    if (p.Preassign) {
        e.update(QStringLiteral("biz_order"),
                 {"preassign_selector_id", "preassign_selector_name", "update_time=NOW"},
                 planArgs(*p.Preassign));
    }
    if (p.OrderUpd) {
        e.update(QStringLiteral("biz_order"), {"order_status", "completed_time", "update_time=NOW"},
                 planArgs(*p.OrderUpd));
    }
    e.insertAll(QStringLiteral("biz_schedule_appointment"), kApptCols, p.Appts);
    if (p.RecepUpd)
        e.update(QStringLiteral("biz_order"), {"receptionist_ids"}, planArgs(*p.RecepUpd));
    return e;
}

// ---- a legacy order that fills every list of the plan ----

Row op(const QString& no, int k, std::initializer_list<std::pair<const char*, const char*>> cols) {
    Row r{{QStringLiteral("OPlist_OrderNumber"), no},
          {QStringLiteral("OPlist_ViceNumber"), no + QStringLiteral("_%1").arg(k)},
          {QStringLiteral("OPlist_UniquelyIdentity"), no + QStringLiteral("-u%1").arg(k)}};
    for (const auto& [c, v] : cols) r.insert(QString::fromLatin1(c), QString::fromUtf8(v));
    return r;
}

erpOrderData richOrder(const QString& no) {
    erpOrderData d;
    d.Order = legacyRow({{"Ord_SeriesPrice", "3000"},
                         {"Ord_CreateDateTime", "2023-04-01 10:00:00"},
                         {"Ord_CustomerSource", "转介绍"},
                         {"Ord_OrderPersonName", "张三、李四"},
                         {"Ord_SeriesName", "百天套系"},
                         {"Ord_Remark", "老客户"}});
    d.Ops = {op(no, 1,
                {{"OPlist_ProdName", "相册"},
                 {"OPlist_OriginalP", "20"},
                 {"OPlist_ProdQuantity", "1"},
                 {"OPlist_ProdSoldPrice", "1200.50"},
                 {"OPlist_Remark", "加急"},
                 {"OPlist_PickupStatus", "1"},
                 {"OPlist_PickupTime", "2023-06-10 15:00:00"},
                 {"OPlist_PickupName", "E01"},
                 {"OPlist_PickupQuantity", "1"},
                 {"OPlist_PickupRemark", "本人取件"}}),
             op(no, 2,
                {{"OPlist_ProdName", "摆台"},
                 {"OPlist_ProdQuantity", "2"},
                 {"OPlist_ProdSoldPrice", "300"},
                 {"OPlist_SendStatus", "1"},
                 {"OPlist_SendTime", "2023-06-12 09:00:00"},
                 {"OPlist_SendName", "E02"},
                 {"OPlist_SendVendor", "顺丰"},
                 {"OPlist_SendNumber", "SF123"}})};
    d.Plus = {legacyRow({{"Plu_Goods", "加洗"}, {"Plu_Amount", "200"}})};
    d.Pays = {legacyRow({{"Pay_OrdNumber", no},
                         {"Pay_Category", "全款"},
                         {"Pay_AmountOf", "1000"},
                         {"Pay_ThePayee", "P1"},
                         {"Pay_PaymentMethod_decoded", "微信"},
                         {"Pay_CreateDatetime", "2023-04-01 10:05:00"}}),
              legacyRow({{"Pay_OrdNumber", no},
                         {"Pay_Category", "后期收款"},
                         {"Pay_AmountOf", "500"},
                         {"Pay_ThePayee", "P2"},
                         {"Pay_PaymentMethod_decoded", "云闪付"},
                         {"Pay_McNumber", "MC-1"},
                         {"Pay_ReceivableProject", "加洗款"},
                         {"Pay_CreateDatetime", "2023-06-01 15:00:00"}})};
    d.Groups = {legacyRow({{"GP_CustomerGroupID", "G1"}})};
    d.GroupMems = {legacyRow({{"GM_CustomerGroupID", "G1"},
                              {"GM_CustomerID", no + "-C1"},
                              {"GM_ProtagonistCustomer", "1"},
                              {"GM_Master", "0"}}),
                   legacyRow({{"GM_CustomerGroupID", "G1"},
                              {"GM_CustomerID", no + "-C2"},
                              {"GM_ProtagonistCustomer", "0"},
                              {"GM_Master", "1"}})};
    d.Customers = {legacyRow({{"Cus_CustomerNumber", no + "-C1"},
                              {"Cus_Name", "宝宝"},
                              {"Cus_Sex", "True"},
                              {"Cus_Birthday", "2023-01-10 00:00:00"},
                              {"Cus_Region", "杭州"},
                              {"Cus_Address", "西湖路1号"}}),
                   legacyRow({{"Cus_CustomerNumber", no + "-C2"},
                              {"Cus_Name", "妈妈"},
                              {"Cus_Sex", "True"},
                              {"Cus_Telephone", "13900000002"},
                              {"Cus_Birthday", "1990-05-06 00:00:00"},
                              {"Cus_Region", "杭州"},
                              {"Cus_Address", "西湖路1号"},
                              {"Cus_Remark", "老会员"}})};
    d.MemberCards = {legacyRow({{"Mc_CustomerNumber", no + "-C2"},
                                {"Mc_CradNumber", no + "-VIP"},
                                {"Mc_Status", "1"},
                                {"Mc_Money", "500"},
                                {"Mc_CreateDatetime", "2022-01-01 00:00:00"}})};
    d.Photos = {legacyRow({{"Ordpg_ViceNumber", no + "_1"},
                           {"Ordpg_PhotographyStatus", "1"},
                           {"Ordpg_PhotographyTime", "2023-05-20 10:00:00"},
                           {"Ordpg_Photographer", "E01"},
                           {"Ordpg_MakeupArtist", "E02"}})};
    d.Snapshots = {
        legacyRow({{"Ordwr_ModuleName", "摄控安排拍照客人"},
                   {"Ordwr_ViceNumber", no + "_1"},
                   {"Ordwr_UpdateAgoTime", "2023-05-01 09:00:00"},
                   {"Ordwr_UpdateAgoData", "拍摄时间：2023-05-20 10:00"}}),
        legacyRow({{"Ordwr_ModuleName", "摄控安排选片客人"},
                   {"Ordwr_ViceNumber", no + "_1"},
                   {"Ordwr_UpdateAgoTime", "2023-05-21 09:00:00"},
                   {"Ordwr_UpdateAgoData", "选片时间：2023-06-01 14:00 选片师：周选片"}})};
    d.Users = {legacyRow({{"User_EmployeeID", "P1"}, {"User_Name", "张三"}}),
               legacyRow({{"User_EmployeeID", "P2"}, {"User_Name", "李四"}})};
    return d;
}

class ExecPlanTest : public testing::TavikTest {
protected:
    std::unique_ptr<db::Pool> pool;
    storeLookups lookups;

    void SetUp() override {
        TavikTest::SetUp();
        if (HasFatalFailure()) return;
        sql(R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES
    (101, 'a', '张三', 'E01'), (102, 'b', '李四', 'E02'), (103, 'c', '周选片', 'E03');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 101, 1), (2, 7, 102, 1), (3, 7, 103, 1);
)sql");
        auto p = tavik().open();
        ASSERT_TRUE(p.has_value()) << p.error().text().toStdString();
        pool = std::move(*p);
        auto l = loadStoreLookups(*pool, kTenant);
        ASSERT_TRUE(l.has_value()) << l.error().text().toStdString();
        lookups = std::move(*l);
    }
    void TearDown() override {
        db::setStatementObserver({});
        pool.reset();
        TavikTest::TearDown();
    }

    syncPlan plan(const QString& no, const erpOrderData& d) {
        auto p = buildPlan(*pool, kTenant, no, d, kClock, &lookups);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().text().toStdString());
        return p ? std::move(*p) : syncPlan{};
    }

    void expectNothingOfTheOrder() {
        for (const char* table :
             {"biz_order", "biz_order_customer", "biz_order_line", "biz_order_line_product",
              "biz_order_line_selection_product", "biz_order_pickup_item", "biz_member",
              "biz_order_finance_transaction", "biz_order_finance_payment_detail",
              "biz_order_finance_bill", "biz_order_schedule"}) {
            EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
        }
    }

    // The head of every statement sent while `run` runs: "INSERT INTO t" or
    // "UPDATE t SET first_column".
    QStringList statementsOf(const std::function<void()>& run) {
        auto heads = std::make_shared<QStringList>();
        db::setStatementObserver([heads](const QString& sql) {
            const qsizetype end =
                sql.startsWith(u"UPDATE") ? sql.indexOf(u'=') : sql.indexOf(u" (");
            heads->append(sql.left(end));
        });
        run();
        db::setStatementObserver({});
        return *heads;
    }
};

TEST_F(ExecPlanTest, EveryListIsWrittenColumnByColumn) {
    syncPlan p = plan(QStringLiteral("A001"), richOrder(QStringLiteral("A001")));
    p.AlbumCount = 4;
    p.NegativeCount = 3;
    // The fixture must reach every step of the writer.
    const std::pair<const char*, size_t> lists[] = {{"Customers", p.Customers.size()},
                                                    {"Lines", p.Lines.size()},
                                                    {"Products", p.Products.size()},
                                                    {"PlusRows", p.PlusRows.size()},
                                                    {"Selections", p.Selections.size()},
                                                    {"Pickups", p.Pickups.size()},
                                                    {"Members", p.Members.size()},
                                                    {"Txns", p.Txns.size()},
                                                    {"Pds", p.Pds.size()},
                                                    {"Schedules", p.Schedules.size()},
                                                    {"ShootRec", p.ShootRec.size()},
                                                    {"LineUpd", p.LineUpd.size()},
                                                    {"Appts", p.Appts.size()}};
    for (const auto& [name, rows] : lists) ASSERT_NE(rows, 0u) << name;
    ASSERT_EQ(p.Pickups.size(), 2u) << "one picked up, one sent";
    ASSERT_TRUE(p.LaterBill);
    ASSERT_TRUE(p.Preassign);
    ASSERT_TRUE(p.OrderUpd);
    ASSERT_TRUE(p.RecepUpd);

    const core::Status st = execPlan(*pool, p);
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    expectedOf(p).verify(admin());

    // The fixed Chinese texts, spelled out once more against the encoding.
    EXPECT_EQ(scalar("SELECT CONCAT(category, '|', item_label, '|', content) FROM "
                     "biz_order_finance_bill"),
              QStringLiteral("后期收款|选片消费|老系统后期加购"));
    EXPECT_EQ(scalar("SELECT remark FROM biz_order_line_product WHERE sort=1"),
              QStringLiteral("后期加购"));
    EXPECT_EQ(scalar("SELECT receptionist_ids FROM biz_order"), QStringLiteral("[101,102]"));
}

TEST_F(ExecPlanTest, AFailedScheduleRowLeavesNothing) {
    const syncPlan p = plan(QStringLiteral("A001"), richOrder(QStringLiteral("A001")));
    auto trig = admin().exec(QStringLiteral(
        "CREATE TRIGGER fail_schedule BEFORE INSERT ON biz_order_schedule FOR EACH ROW "
        "BEGIN IF NEW.step_code = 'select' THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'schedule refused'; END IF; END"));
    ASSERT_TRUE(trig.has_value()) << trig.error().text().toStdString();

    const core::Status st = execPlan(*pool, p);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().text().contains(QStringLiteral("schedule refused")))
        << st.error().text().toStdString();
    expectNothingOfTheOrder();

    // Nothing half-written stands in the way of the next run.
    ASSERT_TRUE(admin().exec(QStringLiteral("DROP TRIGGER fail_schedule")).has_value());
    const core::Status again = execPlan(*pool, p);
    ASSERT_TRUE(again.has_value()) << again.error().text().toStdString();
    EXPECT_EQ(count("biz_order"), 1);
}

// The schedule rows go in one statement; the failing row in its middle must
// give the error it gives when sent alone ("row 1" of a single-row statement),
// and the order must leave nothing.
TEST_F(ExecPlanTest, ARowFailingInsideAMultiRowInsertGivesItsOwnError) {
    const syncPlan p = plan(QStringLiteral("A001"), richOrder(QStringLiteral("A001")));
    ASSERT_GE(p.Schedules.size(), 8u);
    const qint64 middle = p.Schedules[7].id;
    sql(QStringLiteral("CREATE TRIGGER long_step BEFORE INSERT ON biz_order_schedule FOR EACH ROW "
                       "IF NEW.id = %1 THEN SET NEW.step_name = REPEAT('长', 65); END IF;")
            .arg(middle));

    // What the row says when it is the order's only schedule row.
    syncPlan alone = p;
    alone.Schedules = {p.Schedules[7]};
    const core::Status lone = execPlan(*pool, alone);
    ASSERT_FALSE(lone.has_value());
    EXPECT_TRUE(
        lone.error().text().contains(QStringLiteral("Data too long for column 'step_name'")))
        << lone.error().text().toStdString();

    core::Status st;
    const QStringList sent = statementsOf([&] { st = execPlan(*pool, p); });
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), lone.error().text());
    // The tables before the schedules, in the order the writer sends them.
    const std::pair<const char*, size_t> before[] = {
        {"biz_order", 1},
        {"biz_order_customer", p.Customers.size()},
        {"biz_order_line", p.Lines.size()},
        {"biz_order_line_product", p.Products.size()},
        {"biz_order_line_product", p.PlusRows.size()},
        {"biz_order_line_selection_product", p.Selections.size()},
        {"biz_order_pickup_item", p.Pickups.size()},
        {"biz_member", p.Members.size()},
        {"biz_order_finance_transaction", p.Txns.size()},
        {"biz_order_finance_payment_detail", p.Pds.size()},
        {"biz_order_finance_bill", p.LaterBill ? 1u : 0u}};
    QStringList tables{QStringLiteral("BEGIN")}, rows{QStringLiteral("BEGIN")};
    for (const auto& [table, n] : before) {
        ASSERT_NE(n, 0u) << table;
        const QString insert = QStringLiteral("INSERT INTO ") + QString::fromLatin1(table);
        tables << insert;
        rows += QStringList(qsizetype(n), insert);
    }
    // One statement per table until the schedules fail; that transaction rolls
    // back whole, and the order goes again one row per statement up to the
    // failing row.
    const QString schedule = QStringLiteral("INSERT INTO biz_order_schedule");
    const QString rollback = QStringLiteral("ROLLBACK");
    const QStringList want = tables + QStringList{schedule, rollback} + rows +
                             QStringList(8, schedule) + QStringList{rollback};
    EXPECT_EQ(sent, want);
    expectNothingOfTheOrder();
}

// A multi-row statement that fails while each of its rows alone succeeds (a
// refusal the server gives once): the order is written again whole, one row
// per statement, and committed.
TEST_F(ExecPlanTest, AStatementThatFailsOnceLeavesTheWholeOrderWrittenRowByRow) {
    const syncPlan p = plan(QStringLiteral("A001"), richOrder(QStringLiteral("A001")));
    // The count outlives the rollback: the table is not transactional.
    sql("CREATE TABLE schedule_rows (n INT NOT NULL) ENGINE=MyISAM");
    sql("INSERT INTO schedule_rows VALUES (0)");
    sql("CREATE TRIGGER once BEFORE INSERT ON biz_order_schedule FOR EACH ROW BEGIN "
        "UPDATE schedule_rows SET n = n + 1; IF (SELECT n FROM schedule_rows) = 3 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'once'; END IF; END;");

    core::Status st;
    const QStringList sent = statementsOf([&] { st = execPlan(*pool, p); });
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    ASSERT_EQ(sent.count(QStringLiteral("ROLLBACK")), 1);
    EXPECT_EQ(sent.count(QStringLiteral("INSERT INTO biz_order_schedule")),
              1 + qsizetype(p.Schedules.size()));
    EXPECT_EQ(sent.last(), QStringLiteral("COMMIT"));
    expectedOf(p).verify(admin());
}

TEST_F(ExecPlanTest, BareOrderRunsOnlyItsSteps) {
    syncPlan p = plan(QStringLiteral("A002"), erpOrderData{});
    p.AlbumCount = 0;
    p.NegativeCount = 3;
    core::Status st;
    const QStringList sent = statementsOf([&] { st = execPlan(*pool, p); });
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    // One statement per table; the negative count goes into the line's row.
    const QStringList want{"BEGIN",
                           "INSERT INTO biz_order",
                           "INSERT INTO biz_order_customer",
                           "INSERT INTO biz_order_line",
                           "INSERT INTO biz_order_schedule",
                           "COMMIT"};
    EXPECT_EQ(sent, want);
    EXPECT_EQ(scalar("SELECT CONCAT(COALESCE(album_count, 'NULL'), '/', negative_count) FROM "
                     "biz_order_line"),
              QStringLiteral("NULL/3"));
    expectedOf(p).verify(admin());
}

// The updates of the order and its lines travel inside the INSERTs: a column
// no update touches must still end with the store's default, and one an
// update sets to NULL with NULL.
TEST_F(ExecPlanTest, ColumnsNoUpdateTouchesKeepTheirDefault) {
    sql(R"sql(
ALTER TABLE biz_order_line ALTER album_count SET DEFAULT 0, ALTER negative_count SET DEFAULT 0,
    ALTER photographer_assistant_name SET DEFAULT '-';
ALTER TABLE biz_order ALTER preassign_selector_name SET DEFAULT '-',
    ALTER receptionist_ids SET DEFAULT '-';
)sql");
    syncPlan p = plan(QStringLiteral("A001"), richOrder(QStringLiteral("A001")));
    p.AlbumCount = 4;
    p.NegativeCount = 0;
    ASSERT_EQ(p.LineUpd.size(), 1u);
    ASSERT_EQ(p.LineUpd.front().lineID, p.FirstLineID);
    p.LineUpd.front().assistant = staffRef{};
    ASSERT_GE(p.Lines.size(), 2u);
    const qint64 untouched = p.Lines.back().id;
    ASSERT_NE(untouched, p.FirstLineID);
    p.Preassign.reset();
    ASSERT_TRUE(p.RecepUpd);

    const core::Status st = execPlan(*pool, p);
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    const auto line = [&](qint64 id) {
        return scalar(
            "SELECT CONCAT(album_count, '|', negative_count, '|', "
            "COALESCE(photographer_assistant_name, 'NULL')) FROM biz_order_line "
            "WHERE id = ?",
            {qlonglong(id)});
    };
    EXPECT_EQ(line(p.FirstLineID), QStringLiteral("4|0|NULL"));
    EXPECT_EQ(line(untouched), QStringLiteral("0|0|-"));
    EXPECT_EQ(
        scalar("SELECT CONCAT(preassign_selector_name, '|', receptionist_ids) FROM biz_order"),
        QStringLiteral("-|") + p.RecepUpd->ids);
}

TEST_F(ExecPlanTest, EmptyLegacyTimesAreWrittenAsNull) {
    // The legacy server gives empty texts here, not NULL columns.
    erpOrderData d = richOrder(QStringLiteral("A003"));
    d.Order[QStringLiteral("Ord_CreateDateTime")] = QStringLiteral("");
    for (Row& pay : d.Pays) pay[QStringLiteral("Pay_CreateDatetime")] = QStringLiteral("  ");
    for (Row& o : d.Ops) {
        o[QStringLiteral("OPlist_PickupTime")] = QStringLiteral("");
        o[QStringLiteral("OPlist_SendTime")] = QStringLiteral("");
    }
    for (Row& c : d.Customers) c[QStringLiteral("Cus_Birthday")] = QStringLiteral("");
    d.MemberCards[0][QStringLiteral("Mc_CreateDatetime")] = QStringLiteral("");
    d.Photos[0][QStringLiteral("Ordpg_PhotographyTime")] = QStringLiteral("");
    const syncPlan p = plan(QStringLiteral("A003"), d);

    const core::Status st = execPlan(*pool, p);
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    expectedOf(p).verify(admin());
    EXPECT_EQ(scalar("SELECT CONCAT(order_time IS NULL, create_time IS NOT NULL) FROM biz_order"),
              QStringLiteral("11"));
    EXPECT_EQ(count("biz_order_finance_transaction"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_finance_transaction WHERE entry_date IS NULL "
                     "AND create_time IS NOT NULL AND update_time IS NOT NULL"),
              QStringLiteral("2"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_finance_payment_detail WHERE create_time IS "
                     "NOT NULL AND update_time IS NOT NULL"),
              QStringLiteral("2"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_pickup_item WHERE pickup_time IS NULL AND "
                     "create_time IS NOT NULL"),
              QStringLiteral("2"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_customer WHERE birthday IS NULL"),
              QStringLiteral("2"));
    // An unknown birthday is NULL, as the member stage writes it.
    EXPECT_EQ(scalar("SELECT CONCAT(issue_date IS NULL, '|', birthday IS NULL) FROM biz_member"),
              QStringLiteral("1|1"));
    EXPECT_EQ(scalar("SELECT CONCAT(exec_status, '|', finish_time IS NULL) FROM "
                     "biz_order_schedule WHERE step_code='register'"),
              QStringLiteral("FINISHED|1"));
}

// The order row cuts the receptionist text to its column; the register steps
// must too, or the order fails with "Data too long" on every run.
TEST_F(ExecPlanTest, ALongReceptionistTextIsCutWhereverTheOrderWritesIt) {
    erpOrderData d = richOrder(QStringLiteral("A004"));
    const QString recep = QString(90, QChar(u'接'));
    d.Order[QStringLiteral("Ord_OrderPersonName")] = recep;
    const syncPlan p = plan(QStringLiteral("A004"), d);

    const core::Status st = execPlan(*pool, p);
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
    EXPECT_EQ(scalar("SELECT receptionist_name FROM biz_order"), recep.left(64));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_schedule WHERE step_code='register' AND "
                     "owner_staff_name = ? AND participants_snapshot = ?",
                     {recep.left(64), QStringLiteral("接待人：") + recep.left(64)}),
              QString::number(p.Lines.size()));
}

TEST_F(ExecPlanTest, ThroughputOfTwoHundredOrders) {
    constexpr int kOrders = 200;
    QElapsedTimer buildTimer;
    buildTimer.start();
    std::vector<syncPlan> plans;
    qint64 rowsPlanned = 0, statementsDue = 0;
    for (int i = 0; i < kOrders; ++i) {
        const QString no = QStringLiteral("P%1").arg(i, 3, 10, QChar(u'0'));
        plans.push_back(plan(no, richOrder(no)));
        const syncPlan& p = plans.back();
        // A table's rows go in one statement; the updates go into the rows they
        // address.
        for (size_t rows :
             {size_t(1), p.Customers.size(), p.Lines.size(), p.Products.size(), p.PlusRows.size(),
              p.Selections.size(), p.Pickups.size(), p.Members.size(), p.Txns.size(), p.Pds.size(),
              size_t(p.LaterBill ? 1 : 0), p.Schedules.size(), p.ShootRec.size(), p.Appts.size()}) {
            rowsPlanned += qint64(rows);
            statementsDue += rows == 0 ? 0 : 1;
        }
        rowsPlanned += qint64(p.LineUpd.size());
        for (bool update : {p.AlbumCount > 0, p.NegativeCount > 0, p.Preassign.has_value(),
                            p.OrderUpd.has_value(), p.RecepUpd.has_value()}) {
            rowsPlanned += update ? 1 : 0;
        }
    }
    const qint64 buildMs = buildTimer.elapsed();

    auto sent = std::make_shared<qint64>(0);
    db::setStatementObserver([sent](const QString&) { ++*sent; });
    QElapsedTimer timer;
    timer.start();
    for (const syncPlan& p : plans) {
        const core::Status st = execPlan(*pool, p);
        ASSERT_TRUE(st.has_value())
            << p.OrderNo.toStdString() << ": " << st.error().text().toStdString();
    }
    const qint64 ms = std::max<qint64>(1, timer.elapsed());
    db::setStatementObserver({});

    EXPECT_EQ(count("biz_order"), kOrders);
    // Between BEGIN and COMMIT nothing is sent twice, and fewer statements than
    // one per planned row.
    EXPECT_EQ(*sent, statementsDue + 2 * kOrders);
    EXPECT_LT(*sent, rowsPlanned + 2 * kOrders);
    std::cout << "[ figures  ] " << kOrders << " orders planned in " << buildMs
              << " ms, written in " << ms << " ms: " << (kOrders * 1000.0 / ms) << " orders/s, "
              << (double(*sent) / kOrders) << " statements per order for "
              << (double(rowsPlanned) / kOrders) << " planned rows\n";
}

}  // namespace
}  // namespace velmora::erpsync

/*
 * Tests for BackfillOrderStaff, which reads the legacy photography and product rows of the store's
 * orders, maps their staff numbers to the store's users, and fills staff columns that are still
 * empty on order lines and on each line's first active shoot record. The fixture seeds store 7's
 * staff and offers helpers that insert orders, lines and records into the target store and
 * photography and product rows into the legacy store. run() clears the log before each call, so
 * every log comparison sees only that run. The tests check the result counters, the log lines, a
 * second run that writes nothing, order numbers split across slices, refusals, read failures and
 * rollback.
 */
#include "erpsync/orders/staff_backfill.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::LegacyStoreTest;

// Store 7's staff: four with names, S05 without one; S06 belongs to store 8.
const char* const kStaff = R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES
    (101, 'u1', '摄影甲', 'S01'), (102, 'u2', '助理乙', 'S02'), (103, 'u3', '化妆丙', 'S03'),
    (104, 'u4', '化助丁', 'S04'), (105, 'u5', '', 'S05'), (106, 'u6', '别店', 'S06');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 101, 1), (2, 7, 102, 1), (3, 7, 103, 1), (4, 7, 104, 1), (5, 7, 105, 1),
    (6, 8, 106, 1);
)sql";

// The four staff ids and names of a line or record, as texts.
const QString kLineStaff = QStringLiteral(
    "SELECT assigned_photographer_id, assigned_photographer_name, photographer_assistant_id, "
    "photographer_assistant_name, assigned_makeup_id, assigned_makeup_name, makeup_assistant_id, "
    "makeup_assistant_name FROM biz_order_line WHERE id=?");
// The record query lists its columns in the same role order as kLineStaff, so one Staff vector can
// be compared against either table even though the record's columns lack the assigned_ prefix.
const QString kRecordStaff = QStringLiteral(
    "SELECT photographer_id, photographer_name, photographer_assistant_id, "
    "photographer_assistant_name, makeup_id, makeup_name, makeup_assistant_id, "
    "makeup_assistant_name FROM biz_order_line_shoot_record WHERE id=?");

using Staff = std::vector<std::string>;
// The expectations treat a NULL column as the text "NULL", so kNone stands for a line or record
// whose eight staff columns were left untouched.
const Staff kNone(8, "NULL");
// Users 101 to 104 with their names, in role order photographer, assistant, makeup artist, makeup
// assistant: what a photography row naming S01 to S04 fills in.
const Staff kAllFour{"101", "摄影甲", "102", "助理乙", "103", "化妆丙", "104", "化助丁"};

// Fixture over the legacy-store test base; every test starts with the kStaff users and roles
// already inserted.
class StaffBackfill : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        // If the base setup failed fatally, the staff inserts are skipped rather than run against
        // a store that was not set up.
        if (HasFatalFailure()) return;
        sql(QString::fromUtf8(kStaff));
    }

    // Only the order takes a tenant; lines and records always get tenant 7, the store that kStaff
    // gives staff to.
    void order(qint64 id, const QString& no, qint64 tenant = kTenant) {
        sql(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, %2, '%3');")
                .arg(id)
                .arg(tenant)
                .arg(no));
    }
    void line(qint64 id, qint64 orderID, int sort) {
        sql(QStringLiteral("INSERT INTO biz_order_line (id, tenant_id, order_id, sort) "
                           "VALUES (%1, 7, %2, %3);")
                .arg(id)
                .arg(orderID)
                .arg(sort));
    }
    // order_id is always 0, so a record is tied to its line only through order_line_id; the status
    // defaults to "active".
    void record(qint64 id, qint64 lineID, const char* status = "active") {
        sql(QStringLiteral("INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, "
                           "order_line_id, record_status) VALUES (%1, 7, 0, %2, '%3');")
                .arg(id)
                .arg(lineID)
                .arg(QString::fromLatin1(status)));
    }
    // Legacy photography rows take their ID in insertion order.
    void photo(const QString& no, const QString& vice, const QString& cells) {
        // vice is spliced without quotes, so callers pass an SQL literal (quotes included, or
        // NULL); cells must be four comma-separated literals for photographer, assistant, makeup
        // artist and makeup assistant.
        legacySql(QStringLiteral("INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, "
                                 "Ordpg_ViceNumber, Ordpg_Photographer, "
                                 "Ordpg_PhotographyAssistant, Ordpg_MakeupArtist, "
                                 "Ordpg_MakeupAssistant) VALUES ('%1', %2, %3);")
                      .arg(no, vice, cells));
    }
    // Unlike photo(), the vice number and identity are quoted here, so a row without an identity
    // stores '' rather than NULL.
    void product(const QString& no, const QString& vice, const QString& uid = QString()) {
        legacySql(QStringLiteral("INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, "
                                 "OPlist_ViceNumber, OPlist_UniquelyIdentity) "
                                 "VALUES ('%1', '%2', '%3');")
                      .arg(no, vice, uid));
    }

    // Takes the single row of the given id.
    Staff lineStaff(qint64 id) { return rows(kLineStaff, {qlonglong(id)}).at(0); }
    Staff recordStaff(qint64 id) { return rows(kRecordStaff, {qlonglong(id)}).at(0); }

    core::Result<StaffBackfillResult> run() {
        log.clear();
        return BackfillOrderStaff(options(), logger());
    }
};

// Only the photographer cell names anyone, so a line filled from this row gets 101 and 摄影甲, with
// the other six columns left NULL.
const QString kPhotographerOnly = QStringLiteral("'S01', NULL, NULL, NULL");

// The rounds are the order's distinct product vice numbers in row order, and a photography row
// fills the line whose position by sort matches its round. For example, R2 has R2_1 then R2_2; the
// photo names R2_2, which is the second round, so the sort 1 line is filled. In RD the second u1
// row is dropped first, leaving R2-style rounds RD_1 and RD_3. A round beyond the lines, a NULL
// vice number when every product row has a suffix, or no product rows at all makes an orphan that
// lands on the sort 0 line.
TEST_F(StaffBackfill, RoundsPickTheLineBySortAndOrphansFallBackToTheFirst) {
    const struct {
        const char* no;
        std::vector<std::pair<const char*, const char*>> ops;  // vice number, unique identity
        const char* photoVice;                                 // SQL literal
        // The sort of the line expected to receive the photographer; the other line must stay
        // empty.
        int filledSort;
    } cases[] = {
        {"R2", {{"R2_1", ""}, {"R2_2", ""}}, "'R2_2'", 1},
        // A third suffix has no line: orphan on the first.
        {"R3", {{"R3_1", ""}, {"R3_2", ""}, {"R3_3", ""}}, "'R3_3'", 0},
        // 01 and 1 are two rounds.
        {"R01", {{"R01_01", ""}, {"R01_1", ""}}, "'R01_1'", 1},
        // Without suffix: the line of the product rows without one …
        {"RE", {{"RE_1", ""}, {"RE", ""}}, "' RE '", 1},
        // … or, when every product row has one, an orphan.
        {"RN", {{"RN_1", ""}, {"RN_2", ""}}, "NULL", 0},
        {"RP", {}, "'RP_1'", 0},
        // A repeated identity is dropped before the rounds are counted.
        {"RD", {{"RD_1", "u1"}, {"RD_2", "u1"}, {"RD_3", ""}}, "'RD_3'", 1},
    };
    // Orders get ids 1001 to 1007. Each has line id*10+1 with sort 1 and line id*10+2 with sort 0,
    // so picking by id instead of by sort would fill the wrong line.
    qint64 id = 1000;
    for (const auto& c : cases) {
        const QString no = QString::fromLatin1(c.no);
        order(++id, no);
        // The line with sort 1 has the lower id.
        line(id * 10 + 1, id, 1);
        line(id * 10 + 2, id, 0);
        for (const auto& [vice, uid] : c.ops) {
            product(no, QString::fromLatin1(vice), QString::fromLatin1(uid));
        }
        // Only R2's row adds the unknown S99 as makeup artist, which is the single NoUser the run
        // reports.
        const QString cells =
            no == u"R2" ? QStringLiteral("'S01', NULL, 'S99', NULL") : kPhotographerOnly;
        photo(no, QString::fromLatin1(c.photoVice), cells);
    }
    // RX counts among the store's orders but has no legacy photography, and GONE has legacy
    // photography but no order here. That gives Orders 8 against Legacy 7.
    order(2000, QStringLiteral("RX"));  // no legacy photography
    line(20001, 2000, 0);
    photo(QStringLiteral("GONE"), QStringLiteral("'GONE_1'"), kPhotographerOnly);  // not in Tavik

    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.no);
        ++id;
        const qint64 filled = c.filledSort == 1 ? id * 10 + 1 : id * 10 + 2;
        const qint64 open = c.filledSort == 1 ? id * 10 + 2 : id * 10 + 1;
        EXPECT_EQ(lineStaff(filled),
                  (Staff{"101", "摄影甲", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
        EXPECT_EQ(lineStaff(open), kNone);
    }
    // Seven cases plus RX make 8 orders. Each case has one photography row, so there are 7 rounds
    // and 7 filled lines. The orphans are R3, RN and RP, and Unmapped lists exactly those order
    // numbers.
    EXPECT_EQ(got->Orders, 8);
    EXPECT_EQ(got->Legacy, 7);
    EXPECT_EQ(got->Rounds, 7);
    EXPECT_EQ(got->LineUpd, 7);
    EXPECT_EQ(got->RecUpd, 0);
    EXPECT_EQ(got->NoUser, 1);
    EXPECT_EQ(got->Orphan, 3);
    EXPECT_EQ(got->Unmapped, (QStringList{"R3", "RN", "RP"}));
    const QString head = QStringLiteral("人员回填：本门店订单 8 个，老库有摄影记录 7 个（7 轮）");
    // clang-format off
    const QString noUser = QStringLiteral("          ⚠️ 有 1 处摄影师/化妆师工号在本店员工里查不到（先「同步员工」再回填）");
    const QString orphans = QStringLiteral("          ⚠️ 3 轮摄影记录对不上订单行（多为商品明细缺轮次，已落到第 1 行）");
    // clang-format on
    EXPECT_EQ(
        log, (QStringList{head, QStringLiteral("          订单行补人员 7 条、拍摄记录补人员 0 条"),
                          noUser, orphans, QStringLiteral("人员回填完成 ✓ 订单行 7、拍摄记录 0")}));

    // Everything is in place: the second run plans nothing.
    auto again = run();
    // On the second run nothing is written, yet Orphan stays 3 because orphans are counted again
    // on every run. The closing log line changes to the no-write message.
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->LineUpd, 0);
    EXPECT_EQ(again->Orphan, 3);
    EXPECT_EQ(log,
              (QStringList{head, QStringLiteral("          订单行补人员 0 条、拍摄记录补人员 0 条"),
                           noUser, orphans, QStringLiteral("订单人员与老库一致，无需写入")}));
}

// Rows of one round are read in insertion order. The first row with any cell naming a known
// store-7 user fixes all four roles, and later rows add nothing. Row one names S06 (store 8), ''
// and X2, so it decides nothing. Row two's ' S01 ' is trimmed to 101, and S05 maps to 105 but
// leaves the name NULL because its real_name is empty. The unknown cells S06, X2 and S99 make
// NoUser 3. S98 in the ignored third row is not counted.
TEST_F(StaffBackfill, TheFirstRowNamingAKnownUserDecidesAllFourRoles) {
    order(1, QStringLiteral("F1"));
    line(11, 1, 0);
    record(31, 11);
    product(QStringLiteral("F1"), QStringLiteral("F1_1"));
    // No known user (S06 is another store's): the line stays open.
    photo(QStringLiteral("F1"), QStringLiteral("'F1_1'"), QStringLiteral("'S06', '', 'X2', NULL"));
    // Decides: S05 has no name; S99 is unknown.
    photo(QStringLiteral("F1"), QStringLiteral("'F1_1'"),
          QStringLiteral("' S01 ', 'S05', 'S99', NULL"));
    // Adds nothing, not even the makeup artist; its unknown cell is not counted.
    photo(QStringLiteral("F1"), QStringLiteral("'F1_1'"),
          QStringLiteral("'S98', NULL, 'S03', 'S04'"));

    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    const Staff want{"101", "摄影甲", "105", "NULL", "NULL", "NULL", "NULL", "NULL"};
    EXPECT_EQ(lineStaff(11), want);
    EXPECT_EQ(recordStaff(31), want);
    EXPECT_EQ(got->Rounds, 3);
    EXPECT_EQ(got->NoUser, 3);
    EXPECT_EQ(got->LineUpd, 1);
    EXPECT_EQ(got->RecUpd, 1);
    EXPECT_EQ(got->Orphan, 0);
    EXPECT_TRUE(got->Unmapped.isEmpty());
}

// A role counts as set when its id column is set, whatever its name holds. Only the lowest-id
// active record of a line is considered, and line and record are filled independently of each
// other.
TEST_F(StaffBackfill, FillsOnlyColumnsStillEmptyOnTheLineAndItsFirstActiveRecord) {
    order(1, QStringLiteral("W1"));
    for (int k = 0; k < 6; ++k) {
        line(21 + k, 1, k);
        product(QStringLiteral("W1"), QStringLiteral("W1_%1").arg(k + 1));
    }
    const QString allFour = QStringLiteral("'S01', 'S02', 'S03', 'S04'");
    for (int k = 1; k <= 5; ++k)
        photo(QStringLiteral("W1"), QStringLiteral("'W1_%1'").arg(k), allFour);
    photo(QStringLiteral("W1"), QStringLiteral("'W1_6'"),
          QStringLiteral("'S01', NULL, 'S03', NULL"));
    sql(R"sql(
UPDATE biz_order_line SET assigned_photographer_id=900, assigned_photographer_name='旧',
    photographer_assistant_id=901, assigned_makeup_id=902, makeup_assistant_id=903
    WHERE id IN (21, 26);
UPDATE biz_order_line SET assigned_photographer_id=900, assigned_photographer_name='旧'
    WHERE id=25;
)sql");
    record(31, 21);               // line complete, record empty
    record(32, 22);               // record complete, line empty
    record(33, 23, "cancelled");  // no active record
    record(34, 24, "cancelled");  // the lowest active one is 35
    record(36, 24);
    record(35, 24);
    record(37, 26);  // assistants still empty
    // Record 32 gets all four ids and no names, and record 37 gets only the photographer and
    // makeup ids.
    sql(R"sql(
UPDATE biz_order_line_shoot_record SET photographer_id=800, photographer_assistant_id=801,
    makeup_id=802, makeup_assistant_id=803 WHERE id=32;
UPDATE biz_order_line_shoot_record SET photographer_id=800, makeup_id=802 WHERE id=37;
)sql");

    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(lineStaff(21), (Staff{"900", "旧", "901", "NULL", "902", "NULL", "903", "NULL"}));
    EXPECT_EQ(recordStaff(31), kAllFour);
    EXPECT_EQ(lineStaff(22), kAllFour);
    EXPECT_EQ(recordStaff(32), (Staff{"800", "NULL", "801", "NULL", "802", "NULL", "803", "NULL"}));
    EXPECT_EQ(lineStaff(23), kAllFour);
    EXPECT_EQ(recordStaff(33), kNone);
    EXPECT_EQ(lineStaff(24), kAllFour);
    EXPECT_EQ(recordStaff(35), kAllFour);
    // Cancelled 34 is skipped; 35 beats 36 by id, even though it was inserted later.
    EXPECT_EQ(recordStaff(34), kNone);
    EXPECT_EQ(recordStaff(36), kNone);
    // Present ids and names stay; the empty assistant is filled.
    EXPECT_EQ(lineStaff(25),
              (Staff{"900", "旧", "102", "助理乙", "103", "化妆丙", "104", "化助丁"}));
    // Photographer and makeup artist already set: nothing to write on line or record.
    EXPECT_EQ(recordStaff(37),
              (Staff{"800", "NULL", "NULL", "NULL", "802", "NULL", "NULL", "NULL"}));
    EXPECT_EQ(got->LineUpd, 4);  // 22, 23, 24, 25
    EXPECT_EQ(got->RecUpd, 2);   // 31, 35
}

// Unmapped stops at the first 30 order numbers, while Orphan counts every orphaned photography
// row. O05 has two, so 32 orders give 33.
TEST_F(StaffBackfill, UnmappedKeepsThirtyOrdersWhileOrphanCountsEveryRow) {
    QStringList first30;
    for (int i = 1; i <= 32; ++i) {
        const QString no = QStringLiteral("O%1").arg(i, 2, 10, QLatin1Char('0'));
        order(i, no);
        line(100 + i, i, 0);
        // No product rows: every photography row is an orphan.
        photo(no, QStringLiteral("'%1_1'").arg(no), kPhotographerOnly);
        if (i == 5) photo(no, QStringLiteral("'%1_2'").arg(no), kPhotographerOnly);
        if (i <= 30) first30 << no;
    }
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Orphan, 33);
    EXPECT_EQ(got->Rounds, 33);
    // Each orphan lands on its order's only line, and O05's two rows fill one line, so 32 lines
    // are updated.
    EXPECT_EQ(got->LineUpd, 32);
    EXPECT_EQ(got->Unmapped, first30);
}

// More orders than one slice of order numbers holds: the orders of the last
// slice are filled as those of the first. The store's server matches order
// numbers without regard to case, so "O0001" of the first slice also brings
// the line of "o0001", an order of its own planned in the second.
TEST_F(StaffBackfill, OrdersBeyondOneSliceAreEachPlannedOnce) {
    // 600 orders O0000 to O0599, plus "o0001" as the 601st at i == kOrders.
    constexpr int kOrders = 600;
    QStringList orders, lines, records, photos;
    for (int i = 0; i <= kOrders; ++i) {
        const QString no = i < kOrders ? QStringLiteral("O%1").arg(i, 4, 10, QLatin1Char('0'))
                                       : QStringLiteral("o0001");
        orders << QStringLiteral("(%1, 7, '%2')").arg(i + 1).arg(no);
        lines << QStringLiteral("(%1, 7, %2, 0)").arg(10000 + i).arg(i + 1);
        records << QStringLiteral("(%1, 7, 0, %2, 'active')").arg(20000 + i).arg(10000 + i);
        // There are no product rows here, so each photography row is an orphan placed on its
        // order's only line.
        photos << QStringLiteral("('%1', '%1_1', 'S01')").arg(no);
    }
    sql(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES ") +
        orders.join(u',') +
        QStringLiteral(";\nINSERT INTO biz_order_line (id, tenant_id, order_id, sort) VALUES ") +
        lines.join(u',') +
        QStringLiteral(";\nINSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, "
                       "order_line_id, record_status) VALUES ") +
        records.join(u',') + u';');
    legacySql(QStringLiteral("INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, "
                             "Ordpg_ViceNumber, Ordpg_Photographer) VALUES ") +
              photos.join(u',') + u';');

    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Orders, kOrders + 1);
    EXPECT_EQ(got->Legacy, kOrders + 1);
    EXPECT_EQ(got->Rounds, kOrders + 1);
    EXPECT_EQ(got->LineUpd, kOrders + 1);
    EXPECT_EQ(got->RecUpd, kOrders + 1);
    // The first, second and last regular lines, and 10600 of "o0001". LineUpd and RecUpd of
    // exactly 601 show that the case-insensitive match planned no line twice.
    for (qint64 line : {10000, 10001, 10599, 10600}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(lineStaff(line),
                  (Staff{"101", "摄影甲", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    }
    EXPECT_EQ(recordStaff(20600),
              (Staff{"101", "摄影甲", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
}

TEST_F(StaffBackfill, NoStoreOpensNothing) {
    testing::StatementLog statements;
    // Both a zero and a negative tenant are refused with the same message, which names tenant_id=0
    // in both cases.
    for (qint64 tenant : {0, -1}) {
        SCOPED_TRACE(tenant);
        SyncOptions o = options();
        o.TenantID = tenant;
        auto got = BackfillOrderStaff(o, {});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    }
    EXPECT_TRUE(statements.seen.isEmpty()) << statements.seen.join(u'\n').toStdString();
    EXPECT_TRUE(standin().statements().isEmpty());
}

TEST_F(StaffBackfill, RefusalsAndReadFailuresWriteNothing) {
    // Every refusal or read failure must leave the log empty, so each of these checks fails before
    // the first log line is written.
    auto fails = [&](const QString& want) {
        auto got = run();
        ASSERT_FALSE(got) << want.toStdString();
        EXPECT_TRUE(got.error().text().startsWith(want)) << got.error().text().toStdString();
        EXPECT_TRUE(log.isEmpty());
    };
    // With no order lines in the store, the run is refused before the staff numbers or the legacy
    // store are checked.
    fails(QStringLiteral("生产库本门店还没有订单行，请先导入订单"));

    order(1, QStringLiteral("A1"));
    line(11, 1, 0);
    photo(QStringLiteral("A1"), QStringLiteral("'A1_1'"), kPhotographerOnly);
    sql("UPDATE sys_user SET staff_no = NULL;");
    fails(QStringLiteral("本门店还没有任何员工工号，请先点「同步员工」"));
    // Restores the staff numbers: id 101 becomes 'S0' plus 1, giving S01, and so on up to S06.
    sql("UPDATE sys_user SET staff_no = CONCAT('S0', id - 100);");

    // Each fault is cleared before the next is set, so each failure message comes from a single
    // cause: first the legacy connection, then the product read, then the photography read.
    standin().failConnect(QStringLiteral("login refused"));
    fails(QStringLiteral("连接老库失败: "));
    standin().clearFaults();
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpOrderProductList")),
                     QStringLiteral("no such table"));
    fails(QStringLiteral("读取老库商品明细失败: no such table"));
    standin().clearFaults();
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpOrdersPhotography")),
                     QStringLiteral("no such table"));
    fails(QStringLiteral("读取老库摄影记录失败: no such table"));

    SyncOptions badTavik = options();
    badTavik.DBPassword += QStringLiteral("-wrong");
    auto refused = BackfillOrderStaff(badTavik, {});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().startsWith(QStringLiteral("连接生产库失败: ")));
    EXPECT_EQ(lineStaff(11), kNone);
}

TEST_F(StaffBackfill, AFailedRecordRowRollsTheLineRowsBack) {
    order(1, QStringLiteral("A1"));
    line(11, 1, 0);
    record(31, 11);
    photo(QStringLiteral("A1"), QStringLiteral("'A1_1'"), kPhotographerOnly);
    // The trigger fails every update of a shoot record. The line update happens in the same
    // transaction, so it must be rolled back along with the record.
    sql("CREATE TRIGGER boom BEFORE UPDATE ON biz_order_line_shoot_record FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';");

    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("人员回填写库失败（已回滚）: ")))
        << got.error().text().toStdString();
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("boom")));
    EXPECT_EQ(lineStaff(11), kNone);
    EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("人员回填完成")));
}

}  // namespace
}  // namespace velmora::erpsync

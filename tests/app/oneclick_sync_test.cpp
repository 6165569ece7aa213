// The one-click worker over stub engines: what each stage's outcome makes of
// the dialog, the status bar, the failure list and the queued window updates.
#include "app/oneclick_sync.h"

#include "core/gofmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

using namespace velmora;
using app::SyncReport;
using erpsync::LegacyOrderInfo;
using erpsync::SyncOptions;

namespace {

core::Error boom(const char* what) {
    return core::Error(QString::fromUtf8(what));
}

erpsync::BatchResult batchOf(int total, int ok, int skipped, int fixed, int failed,
                             QStringList failedList = {}) {
    erpsync::BatchResult r;
    r.Total = total;
    r.Ok = ok;
    r.Skipped = skipped;
    r.StatusFixed = fixed;
    r.Failed = failed;
    r.FailedList = std::move(failedList);
    return r;
}

// A card-number run that planned `planned` rows.
erpsync::CardNoFixRun cardsOf(int planned, int skipped, int conflict = 0, int pending = 0) {
    erpsync::CardNoFixResult r;
    r.Plan.resize(static_cast<size_t>(planned));
    r.Skipped = skipped;
    r.Conflict = conflict;
    r.Pending = pending;
    return {r, std::nullopt};
}

erpsync::OrderScanResult scanOf(int checked, std::vector<erpsync::OrderGap> gaps = {}) {
    erpsync::OrderScanResult r;
    r.Checked = checked;
    r.Gaps = std::move(gaps);
    return r;
}

// What the stubs saw: every call in order, with the options it got.
struct Call {
    QString name;
    QStringList orderNos;
    bool statusOnly = false;
    bool hasStop = false;
    qint64 tenant = 0;
};

// A store where every stage has something to report; each case changes what
// it is about.
struct Stubs {
    std::vector<Call> calls;
    std::vector<LegacyOrderInfo> orders{
        {QStringLiteral("N1"), QStringLiteral("2024-01-02 10:00:00"), false, false},
        {QStringLiteral("C1"), QStringLiteral("2024-01-01 10:00:00"), false, true}};
    std::optional<core::Error> scanFails;
    // The list the second scan gives (the batches' outcome); empty: the first.
    std::optional<std::vector<LegacyOrderInfo>> rescan;
    std::function<core::Result<erpsync::BatchResult>(const SyncOptions&, const QStringList&,
                                                     const std::function<void(int)>&)>
        batch = [](const SyncOptions& o, const QStringList& nos,
                   const std::function<void(int)>& progress) -> core::Result<erpsync::BatchResult> {
        erpsync::BatchResult r;
        r.Total = static_cast<int>(nos.size());
        for (int i = 1; i <= r.Total; ++i) progress(i);
        (o.StatusOnly ? r.StatusFixed : r.Ok) = r.Total;
        return r;
    };
    std::optional<core::Error> memberFails;
    erpsync::CardNoFixRun card = cardsOf(2, 1);
    erpsync::MemberDataResult member{
        .Cards = 4, .Inserted = 3, .Updated = 1, .Deposits = 2, .Consumptions = 5, .PointsLogs = 3};
    core::Result<erpsync::MemberFlowResult> flows = erpsync::MemberFlowResult{};
    core::Result<erpsync::OrderScanResult> gaps = scanOf(6);
    core::Result<erpsync::OrderSummary> summary = erpsync::OrderSummary{10, 6, 1, 2, 1, 0, 0};
    // Every other stage fails when its name is listed here.
    QStringList failing;

    void saw(const QString& name, const SyncOptions& o, const QStringList& nos = {}) {
        calls.push_back({name, nos, o.StatusOnly, bool(o.ShouldStop), o.TenantID});
    }
    template <typename T>
    core::Result<T> give(const char* name, const SyncOptions& o, T value) {
        saw(QString::fromUtf8(name), o);
        if (failing.contains(QString::fromUtf8(name))) {
            return core::fail(QString::fromUtf8(name) + QStringLiteral(" 出错"));
        }
        return value;
    }

    app::Engines engines() {
        app::Engines e;
        app::SyncEngines& s = e.sync;
        s.syncBaseData = [this](const SyncOptions& o, erpsync::Logf) {
            erpsync::BaseDataResult r;
            r.Product.Ok = 3;
            r.Scenic.Ok = 2;
            r.Series.Ok = 1;
            r.SeriesFilled = 1;
            r.ShootSeries = 1;
            r.ShootMetrics = 2;
            r.ShootCostumes = 1;
            r.Categories = 4;
            return give("base", o, r);
        };
        s.syncStaff = [this](const SyncOptions& o, erpsync::Logf) {
            erpsync::StaffResult r;
            r.Total = 5;
            r.Active = 4;
            r.Created = 3;
            r.Reused = 2;
            r.RoleBound = 6;
            r.PosBound = 4;
            return give("staff", o, r);
        };
        s.scanLegacyOrders = [this](const SyncOptions& o,
                                    erpsync::Logf) -> core::Result<std::vector<LegacyOrderInfo>> {
            const bool again = std::count_if(calls.begin(), calls.end(), [](const Call& c) {
                                   return c.name == QLatin1String("scan");
                               }) > 0;
            saw(QStringLiteral("scan"), o);
            if (scanFails && !again) return core::fail(*scanFails);
            return again && rescan ? *rescan : orders;
        };
        s.syncOrdersBatch = [this](const SyncOptions& o, const QStringList& nos, erpsync::Logf,
                                   std::function<void(int)> progress) {
            saw(o.StatusOnly ? QStringLiteral("batch-status") : QStringLiteral("batch-full"), o,
                nos);
            return batch(o, nos, progress);
        };
        s.backfillOrderStaff = [this](const SyncOptions& o, erpsync::Logf) {
            erpsync::StaffBackfillResult r;
            r.LineUpd = 2;
            r.RecUpd = 1;
            return give("order-staff", o, r);
        };
        s.syncThumbtacks = [this](const SyncOptions& o, erpsync::Logf) {
            return give("pins", o, erpsync::ThumbtackResult{.Total = 4, .Ok = 3, .Skipped = 1});
        };
        s.backfillOrderMemberCardNo = [this](const SyncOptions& o, erpsync::Logf) {
            saw(QStringLiteral("cards"), o);
            return card;
        };
        s.syncMemberData = [this](const SyncOptions& o, erpsync::Logf) {
            saw(QStringLiteral("members"), o);
            if (memberFails)
                return core::Result<erpsync::MemberDataResult>(core::fail(*memberFails));
            return core::Result<erpsync::MemberDataResult>(member);
        };
        s.backfillMemberFlows = [this](const SyncOptions& o, erpsync::Logf) {
            saw(QStringLiteral("flows"), o);
            return flows;
        };
        s.backfillMobiles = [this](const SyncOptions& o, erpsync::Logf) {
            return give("mobiles", o, 1);
        };
        s.backfillStaffIDs = [this](const SyncOptions& o, erpsync::Logf) {
            return give("staff-ids", o, 2);
        };
        s.backfillPageCounts = [this](const SyncOptions& o, erpsync::Logf) {
            return give("pages", o, erpsync::PageCountResult{.Orders = 2, .Rows = 3});
        };
        s.scanOrderGaps = [this](const SyncOptions& o, erpsync::Logf) {
            saw(QStringLiteral("gaps"), o);
            return gaps;
        };
        e.summarizeOrders = [this](const SyncOptions& o) {
            saw(QStringLiteral("summary"), o);
            return summary;
        };
        return e;
    }

    QStringList names() const {
        QStringList out;
        for (const Call& c : calls) out << c.name;
        return out;
    }
};

// The queued window updates, as text, in the order they were made.
struct Recorder {
    QStringList events;
    QStringList* combined = nullptr;  // events and log lines together
    std::vector<std::vector<app::erpRow>> tables;

    void add(const QString& event) {
        events << event;
        if (combined) *combined << event;
    }

    app::SyncSink sink() {
        app::SyncSink s;
        s.orders = [this](std::vector<app::erpRow> rows) {
            add(QStringLiteral("table %1").arg(rows.size()));
            tables.push_back(std::move(rows));
        };
        s.range = [this](int total) { add(QStringLiteral("range %1").arg(total)); };
        s.progress = [this](int value, const QString& text) {
            add(QStringLiteral("progress %1 %2").arg(value).arg(text));
        };
        s.marquee = [this] { add(QStringLiteral("marquee")); };
        s.summary = [this](const erpsync::OrderSummary& sum) {
            add(QStringLiteral("summary ") + sum.String());
        };
        return s;
    }
};

struct Outcome {
    SyncReport report;
    app::SyncOutcome shown;
    QStringList log;
    QStringList events;
    QStringList combined;
    std::vector<std::vector<app::erpRow>> tables;
};

Outcome runSync(Stubs& stubs, std::atomic<bool>& stop) {
    Outcome out;
    Recorder rec;
    rec.combined = &out.combined;
    SyncOptions opts;
    opts.TenantID = 7;
    const app::Engines engines = stubs.engines();
    out.report = app::runOneClickSync(
        engines, opts, [&stop] { return stop.load(); },
        [&out](const QString& line) {
            out.log << line;
            out.combined << line;
        },
        rec.sink());
    out.shown = app::syncOutcome(QStringLiteral("旗舰店"), out.report);
    out.events = rec.events;
    out.tables = rec.tables;
    return out;
}

const char* const kBase =
    "商品 3、景点 2、套系 1、套系内容 1 个套系、拍摄次数 1 个套系（每拍入册/底片 2 行、服装套数 1 "
    "行、新建分类 4）";
const char* const kStaff = "老库 5 人（在职 4）：新建 3、复用 2、角色 6、岗位 4";
const char* const kFill = "订单行补 2 条、拍摄记录补 1 条";
const char* const kPins = "新增 3、跳过 1";
const char* const kFlow =
    "订单客户行卡号：补写 2 行、已有卡号跳过 1 行；会员卡 4 张（新建 3、补资料 1）、存款 2、消费 "
    "5、提现 0、抹账 0、积分 3";
const char* const kExtra = "手机号 1 条、人员id 2 条、P数 3 行、完整性扫描 6 单无缺失";
const char* const kProgress =
    "共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1";
const char* const kHint =
    "\n\n失败详情见上方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。";

// The dialog text for the seven lines; `tail` follows them.
QString dialog(const QStringList& lines, const QString& tail) {
    return core::gofmt(
               "门店：旗舰店\n\n① 基础资料：%s\n② 员工：%s\n③ 订单：%s\n④ 订单人员：%s\n⑤ "
               "日历图钉：%s\n⑥ 会员档案与流水：%s\n⑦ P数与人员id/完整性：%s",
               lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]) +
           tail;
}

struct Case {
    const char* name;
    std::function<void(Stubs&, std::atomic<bool>&)> setup;
    // Lines ① to ⑦ that differ from the healthy store's, by index.
    std::vector<std::pair<int, const char*>> lines;
    const char* orderLine;
    bool warning;
    const char* tail;  // after line ⑦
    const char* status;
    // Each must be a call the worker made, in this order.
    QStringList calls;
    QStringList notCalled;
    QStringList logged;
};

class OneClickCases : public ::testing::TestWithParam<Case> {};

TEST_P(OneClickCases, DialogStatusAndCalls) {
    const Case& c = GetParam();
    Stubs stubs;
    std::atomic<bool> stop = false;
    if (c.setup) c.setup(stubs, stop);
    const Outcome out = runSync(stubs, stop);

    QStringList lines{QString::fromUtf8(kBase),       QString::fromUtf8(kStaff),
                      QString::fromUtf8(c.orderLine), QString::fromUtf8(kFill),
                      QString::fromUtf8(kPins),       QString::fromUtf8(kFlow),
                      QString::fromUtf8(kExtra)};
    for (const auto& [i, text] : c.lines) lines[i] = QString::fromUtf8(text);
    const QString want = dialog(lines, QString::fromUtf8(c.tail));
    EXPECT_EQ(out.shown.text, c.warning ? want : QStringLiteral("✅ ") + want);
    EXPECT_EQ(out.shown.warning, c.warning);
    EXPECT_EQ(out.shown.status, QString::fromUtf8(c.status));

    const QStringList names = stubs.names();
    qsizetype at = 0;
    for (const QString& call : c.calls) {
        const qsizetype found = names.indexOf(call, at);
        EXPECT_GE(found, at) << call.toStdString() << " in " << names.join(' ').toStdString();
        at = found < 0 ? at : found + 1;
    }
    for (const QString& call : c.notCalled) {
        EXPECT_FALSE(names.contains(call)) << call.toStdString();
    }
    for (const QString& line : c.logged) {
        EXPECT_TRUE(out.log.contains(line)) << line.toStdString();
    }
    EXPECT_EQ(out.log.last(), QStringLiteral("========== 一键同步结束 =========="));
}

const QStringList kAfterOrders{"order-staff", "pins",      "cards", "members", "flows",
                               "mobiles",     "staff-ids", "pages", "gaps",    "summary"};

std::vector<LegacyOrderInfo> sixOrders() {
    return {{"A1", "2024-01-01", false, false}, {"A2", "2024-01-02", false, false},
            {"A3", "2024-01-03", false, false}, {"B1", "2024-01-04", false, true},
            {"B2", "2024-01-05", false, true},  {"B3", "2024-01-06", false, true}};
}

const Case kCases[] = {
    {"healthy",
     nullptr,
     {},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 1、补状态 1；门店未完成 3 单",
     QStringList{"base", "staff", "scan", "batch-full", "batch-status", "scan"} + kAfterOrders,
     {},
     {"—— 第 1/5 段：基础资料（商品 / 景点 / 套系）——", "—— 第 2/5 段：员工档案 ——",
      "—— 第 3/5 段：老库订单（先新订单，再已转订单）——", "—— ③-a 新订单：完整导入 1 单 ——",
      "—— ③-b 已转订单：只补状态、取件资料、会员卡号 1 单 ——", "—— 第 4/6 段：回填订单人员 ——",
      "—— 第 5/6 段：日历图钉 ——", "—— 第 6 段前置：订单客户行会员卡号回填 ——",
      "—— 第 6/7 段：会员档案与流水补录 ——",
      "—— 第 7/7 段：商品 P 数、人员 id、手机号回填与完整性扫描 ——"}},
    {"no orders",
     [](Stubs& s, std::atomic<bool>&) { s.orders.clear(); },
     {},
     "新导入 0 单、已转单补状态 0 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 0、补状态 0；门店未完成 3 单",
     QStringList{"scan", "scan"} + kAfterOrders,
     {"batch-full", "batch-status"},
     {"③-a 新订单：老库没有待导入的新订单。", "③-b 已转订单：本门店没有已转订单。"}},
    {"only returns",
     [](Stubs& s, std::atomic<bool>&) {
         s.orders = {{"R1", "2024-01-01", true, false}, {"R2", "2024-01-02", true, true}};
     },
     {},
     "新导入 0 单、已转单补状态 0 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 0、补状态 0；门店未完成 3 单",
     {"scan", "scan"},
     {"batch-full", "batch-status"},
     {"③-a 新订单：老库没有待导入的新订单。", "③-b 已转订单：本门店没有已转订单。"}},
    {"stop during new orders",
     [](Stubs& s, std::atomic<bool>& stop) {
         s.orders = sixOrders();
         s.batch = [&stop](const SyncOptions& o, const QStringList&,
                           const std::function<void(int)>& progress) {
             // The operator stops after the first order; the batch ends there.
             progress(1);
             stop = true;
             EXPECT_TRUE(o.ShouldStop());
             return core::Result<erpsync::BatchResult>(batchOf(3, 1, 0, 0, 0));
         };
     },
     {},
     "新导入 1 单、已转单补状态 0 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n（已中途停止：剩余订单下次重跑会自动接着处理）\n\n门店订单进度：共 10 单：已完成 "
     "6、未完成 "
     "3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 1、补状态 0；门店未完成 3 单",
     QStringList{"batch-full", "scan"} + kAfterOrders,
     {"batch-status"},
     {"已按「停止」中断，跳过已转订单补状态（下次重跑接着补）。"}},
    {"order scan failing",
     [](Stubs& s, std::atomic<bool>&) { s.scanFails = boom("连接老库失败: 拒绝"); },
     {},
     "失败：连接老库失败: 拒绝",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n订单核对：连接老库失败: "
     "拒绝\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     QStringList{"scan"} + kAfterOrders,
     {"batch-full", "batch-status"},
     {"⚠️ 读取老库订单失败，跳过订单段：连接老库失败: 拒绝"}},
    {"member data failing",
     [](Stubs& s, std::atomic<bool>&) { s.memberFails = boom("读老库会员失败: 超时"); },
     {{5, "订单客户行卡号：补写 2 行、已有卡号跳过 1 行；失败：读老库会员失败: 超时"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n会员档案与流水：读老库会员失败: "
     "超时\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {"cards", "members", "mobiles", "gaps", "summary"},
     {"flows"},
     {"⚠️ 会员档案与流水补录失败：读老库会员失败: 超时"}},
    // A scan that could not run checked nothing: listed and counted, never ✅.
    {"only the integrity scan failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.gaps = core::fail(QStringLiteral("查生产库订单失败: 断开"));
     },
     {{6, "手机号 1 条、人员id 2 条、P数 3 行、完整性扫描失败：查生产库订单失败: 断开"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n完整性扫描：查生产库订单失败: "
     "断开\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {"gaps", "summary"},
     {},
     {"⚠️ 完整性扫描失败：查生产库订单失败: 断开"}},
    {"six gaps, the first two of one order",
     [](Stubs& s, std::atomic<bool>&) {
         s.gaps = scanOf(9, {{"G1", "missing_order"},
                             {"G1", "product_rows", 3, 1},
                             {"G2", "product_rows", 2, 0},
                             {"G3", "shoot_rows", 2, 1},
                             {"G4", "shoot_rows", 1, 0},
                             {"G5", "shoot_rows", 4, 2}});
     },
     {{6,
       "手机号 1 条、人员id 2 条、P数 3 行、⚠️ 漏单 1、商品行缺失 2 "
       "单、拍摄记录缺失 "
       "3 "
       "单（如 "
       "G1、G1、G2、G3、G4）"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 1、补状态 1；门店未完成 3 单",
     {},
     {},
     {}},
    {"summary failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.summary = core::fail(QStringLiteral("统计门店订单进度失败: 断开"));
     },
     {},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n⚠️ 有失败项：\n门店订单进度：统计门店订单进度失败: "
     "断开\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {},
     {},
     {"⚠️ 统计门店订单进度失败：统计门店订单进度失败: 断开"}},
    // The server gone at the end: the scan and the summary are listed after
    // the stage that failed before them, in the order they arose.
    {"summary failing after a failure",
     [](Stubs& s, std::atomic<bool>&) {
         s.summary = core::fail(QStringLiteral("断开"));
         s.gaps = core::fail(QStringLiteral("连接生产库失败: 断开"));
         s.failing = {"pins"};
     },
     {{4, "失败：pins 出错"},
      {6, "手机号 1 条、人员id 2 条、P数 3 行、完整性扫描失败：连接生产库失败: 断开"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n⚠️ 有失败项：\n日历图钉：pins "
     "出错\n完整性扫描：连接生产库失败: "
     "断开\n门店订单进度：断开\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可"
     "（已同步的会跳过）。",
     "一键同步完成（3 项失败）",
     {},
     {},
     {"⚠️ 日历图钉同步失败：pins 出错"}},
    {"failed orders in both batches",
     [](Stubs& s, std::atomic<bool>&) {
         s.orders = sixOrders();
         s.batch = [](const SyncOptions& o, const QStringList&, const std::function<void(int)>&) {
             if (!o.StatusOnly) {
                 return core::Result<erpsync::BatchResult>(batchOf(3, 1, 0, 0, 2, {"A1", "A3"}));
             }
             return core::Result<erpsync::BatchResult>(batchOf(3, 0, 1, 1, 1, {"B2"}));
         };
     },
     {},
     "新导入 1 单、已转单补状态 1 单（无变化 1 单）、失败 3 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n新订单失败 2 单：A1、A3\n已转订单失败 1 "
     "单：B2\n\n失败详情见上方日志与 "
     "import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（2 项失败）",
     {"batch-full", "batch-status"},
     {},
     {}},
    {"both batches failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.batch = [](const SyncOptions& o, const QStringList&, const std::function<void(int)>&) {
             return core::Result<erpsync::BatchResult>(
                 core::fail(o.StatusOnly ? QStringLiteral("连接生产库失败: 二")
                                         : QStringLiteral("连接生产库失败: 一")));
         };
     },
     {},
     "新导入 0 单、已转单补状态 0 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n新订单：连接生产库失败: "
     "一\n已转订单补状态：连接生产库失败: "
     "二\n\n失败详情见"
     "上方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（2 项失败）",
     {"batch-full", "batch-status", "scan"},
     {},
     {"⚠️ 新订单导入失败，继续补已转订单：连接生产库失败: 一",
      "⚠️ 已转订单补状态失败：连接生产库失败: 二"}},
    // A failed card backfill leaves the carry-over for a later sync: its
    // rows over numbers half written would stay wrong.
    {"every other call failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.failing = {"base", "staff", "order-staff", "pins", "mobiles", "staff-ids", "pages"};
         s.card = {std::nullopt, boom("读老库订单客户组失败: 断开")};
     },
     {{0, "失败：base 出错"},
      {1, "失败：staff 出错"},
      {3, "失败：order-staff 出错"},
      {4, "失败：pins 出错"},
      {5,
       "订单客户行卡号：失败：读老库订单客户组失败: 断开；会员卡 4 张（新建 3、补资料 1）、存款 "
       "2、消费 5、提现 0、抹账 0、积分 3；会员卡号回填失败，本次不做兜底结转"},
      {6,
       "手机号回填失败：mobiles 出错、人员id回填失败：staff-ids 出错、P数补录失败：pages "
       "出错、完整性扫描 6 单无缺失"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n基础资料：base 出错\n员工：staff "
     "出错\n订单人员：order-staff "
     "出错\n日历图钉：pins 出错\n会员卡号回填：读老库订单客户组失败: "
     "断开\n手机号回填：mobiles 出错\n人员id回填：staff-ids 出错\nP数补录：pages "
     "出错\n\n失败详情见上"
     "方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（8 项失败）",
     QStringList{"base", "staff", "scan", "batch-full", "batch-status", "scan", "order-staff",
                 "pins", "cards", "members", "mobiles", "staff-ids", "pages", "gaps", "summary"},
     {"flows"},
     {"⚠️ 基础资料同步失败，继续后面几段：base 出错",
      "⚠️ 员工同步失败，订单段的人员列会为空：staff 出错",
      "⚠️ 订单人员回填失败：order-staff 出错",
      "⚠️ 日历图钉同步失败：pins 出错",
      "⚠️ 会员卡号回填失败，继续导会员档案：读老库订单客户组失败: "
      "断开",
      "⚠️ "
      "会员卡号回填失败，本次不做兜底结转（下次同步补齐卡号后再结转）",
      "⚠️ 手机号回填失败：mobiles 出错",
      "⚠️ 人员 id 回填失败：staff-ids 出错",
      "⚠️ 商品 P 数补录失败：pages 出错"}},
    // So does a backfill whose write failed part-way.
    {"card write failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.card = cardsOf(2, 1);
         s.card.error = boom("回填订单客户卡号失败: 断开");
     },
     {{5,
       "订单客户行卡号：失败：回填订单客户卡号失败: 断开；会员卡 4 张（新建 3、补资料 1）、存款 "
       "2、消费 5、提现 0、抹账 0、积分 "
       "3；会员卡号回填失败，本次不做兜底结转"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n会员卡号回填：回填订单客户卡号失败: "
     "断开\n\n失败详情见上"
     "方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {"cards", "members", "mobiles"},
     {"flows"},
     {"⚠️ "
      "会员卡号回填失败，本次不做兜底结转（下次同步补齐卡号后再结转）"}},
    // A store without order customers has no number to wait for: the
    // carry-over runs (and may fail on its own).
    {"no order customers, the carry-over failing",
     [](Stubs& s, std::atomic<bool>&) {
         s.card = {std::nullopt, core::errorf("%w", erpsync::ErrNoOrderCustomers)};
         s.flows = core::fail(QStringLiteral("查会员失败: 断开"));
     },
     {{5,
       "订单客户行卡号：失败：生产库本门店没有订单客户行，请先导入订单；会员卡 4 张（新建 "
       "3、补资料 "
       "1）、存款 2、消费 5、提现 0、抹账 0、积分 3；兜底结转失败：查会员失败: 断开"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ "
     "有失败项：\n会员卡号回填：生产库本门店没有订单客户行，请先导入订单\n会员兜底结转："
     "查会员失败: 断开\n\n失败详情见上"
     "方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（2 项失败）",
     {"cards", "members", "flows", "mobiles"},
     {},
     {"⚠️ 会员兜底结转失败：查会员失败: 断开"}},
    // A comparison the scan could not run is not "0 missing": the line says
    // it was not done and the failure list says why.
    {"the product rows not compared",
     [](Stubs& s, std::atomic<bool>&) {
         erpsync::OrderScanResult r = scanOf(6);
         r.ProductRowsNotChecked = boom("读老库商品明细失败: 断开");
         s.gaps = r;
     },
     {{6,
       "手机号 1 条、人员id 2 条、P数 3 行、⚠️ 漏单 0、"
       "商品行未比对、拍摄记录缺失 0 单"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n完整性扫描：读老库商品明细失败: "
     "断开\n\n失败详情见上"
     "方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {"gaps", "summary"},
     {},
     {}},
    {"the shoot rows not compared, gaps elsewhere",
     [](Stubs& s, std::atomic<bool>&) {
         erpsync::OrderScanResult r =
             scanOf(6, {{"G1", "missing_order"}, {"G2", "product_rows", 2, 0}});
         r.ShootRowsNotChecked = boom("读老库拍摄记录失败: 断开");
         s.gaps = r;
     },
     {{6,
       "手机号 1 条、人员id 2 条、P数 3 行、⚠️ 漏单 1、商品行缺失 1 "
       "单、拍摄记录未比对（如 "
       "G1、G2）"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     true,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 "
     "1\n\n⚠️ 有失败项：\n完整性扫描：读老库拍摄记录失败: "
     "断开\n\n失败详情见上"
     "方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。",
     "一键同步完成（1 项失败）",
     {},
     {},
     {}},
    {"optional counts shown when above zero",
     [](Stubs& s, std::atomic<bool>&) {
         s.card = cardsOf(1, 0, 1, 2);
         s.member.UnknownRows = 2;
         s.member.DepositsFixed = 1;
         s.member.WithdrawsFixed = 1;
         s.member.WriteOffsFixed = 1;
         s.flows = erpsync::MemberFlowResult{.Members = 2, .Consumption = 0, .Deposits = 3};
     },
     {{5,
       "订单客户行卡号：补写 1 行、已有卡号跳过 0 行、已有但不同 1 行（不覆盖）、付款人非本单客户 "
       "2 单未写；会员卡 4 张（新建 3、补资料 1）、存款 2、消费 5、提现 0、抹账 0、积分 "
       "3、未知类型 "
       "2 行未导、纠正类型名 3 条；兜底消费 0、期初结转 3（2 位会员无老库台账）"}},
     "新导入 1 单、已转单补状态 1 单（无变化 0 单）、失败 0 单",
     false,
     "\n\n门店订单进度：共 10 单：已完成 6、未完成 3（待拍摄 2、待选片 1、待取件 0），退货 1",
     "一键同步完成：新导入 1、补状态 1；门店未完成 3 单",
     {"members", "flows"},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(, OneClickCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

TEST(OneClickSyncTest, EachStageGetsTheOptionsAndOnlyTheBatchesStopOrStatusOnly) {
    Stubs stubs;
    std::atomic<bool> stop = false;
    runSync(stubs, stop);
    ASSERT_FALSE(stubs.calls.empty());
    for (const Call& c : stubs.calls) {
        EXPECT_EQ(c.tenant, 7) << c.name.toStdString();
        const bool batch = c.name.startsWith(QLatin1String("batch"));
        EXPECT_EQ(c.hasStop, batch) << c.name.toStdString();
        EXPECT_EQ(c.statusOnly, c.name == QLatin1String("batch-status")) << c.name.toStdString();
    }
    // New orders in full, converted ones status-only; returns in neither.
    const auto find = [&](const char* name) {
        return *std::find_if(stubs.calls.begin(), stubs.calls.end(),
                             [&](const Call& c) { return c.name == QLatin1String(name); });
    };
    EXPECT_EQ(find("batch-full").orderNos, QStringList{"N1"});
    EXPECT_EQ(find("batch-status").orderNos, QStringList{"C1"});
}

TEST(OneClickSyncTest, QueuedUpdatesKeepTheirOrderAndProgressCountsAcrossBothBatches) {
    Stubs stubs;
    stubs.orders = {{"A1", "2024-01-01", false, false}, {"R1", "2024-01-09", true, false},
                    {"A2", "2024-01-02", false, false}, {"B1", "2024-01-03", false, true},
                    {"A3", "2024-01-03", false, false}, {"B2", "2024-01-04", false, true}};
    // After the batches the second scan finds the new orders converted.
    stubs.rescan = stubs.orders;
    for (LegacyOrderInfo& o : *stubs.rescan) o.Exists = !o.IsReturn;
    std::atomic<bool> stop = false;
    const Outcome out = runSync(stubs, stop);
    EXPECT_EQ(
        out.events,
        (QStringList{"table 6", "range 5", "progress 1 一键同步：新订单导入 1/5",
                     "progress 2 一键同步：新订单导入 2/5", "progress 3 一键同步：新订单导入 3/5",
                     "progress 4 一键同步：已转订单补状态 4/5",
                     "progress 5 一键同步：已转订单补状态 5/5", "table 6", "marquee",
                     QStringLiteral("summary ") + QString::fromUtf8(kProgress)}));
    // The first table: new orders newest first, converted, the return last.
    // The refresh shows what the second scan gave.
    ASSERT_EQ(out.tables.size(), 2u);
    QStringList first;
    QStringList second;
    for (const app::erpRow& r : out.tables[0]) first << r.Order.OrderNo;
    for (const app::erpRow& r : out.tables[1]) second << r.Order.OrderNo;
    EXPECT_EQ(first, (QStringList{"A3", "A2", "A1", "B2", "B1", "R1"}));
    EXPECT_EQ(second, (QStringList{"B2", "B1", "A3", "A2", "A1", "R1"}));
    // The bar is back in marquee before the order-staff stage begins.
    const qsizetype marquee = out.combined.indexOf(QStringLiteral("marquee"));
    EXPECT_GT(marquee, out.combined.lastIndexOf(QStringLiteral("table 6")));
    EXPECT_EQ(out.combined.at(marquee + 1), QStringLiteral("—— 第 4/6 段：回填订单人员 ——"));
}

TEST(OneClickSyncTest, ReturnOrdersAreListedButNeverImported) {
    Stubs stubs;
    stubs.orders = {{"R1", "2024-01-01", true, false}, {"R2", "2024-01-02", true, true}};
    std::atomic<bool> stop = false;
    const Outcome out = runSync(stubs, stop);
    EXPECT_FALSE(out.events.contains(QStringLiteral("range 0")));
    ASSERT_EQ(out.tables.size(), 2u);
    const app::erpTableModel m(out.tables[0]);
    ASSERT_EQ(m.RowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(m.Value(r, 2), QStringLiteral("退货"));
        EXPECT_EQ(m.Value(r, 3), QStringLiteral("不导入"));
    }
    EXPECT_EQ(m.Value(0, 0), QStringLiteral("R2"));
}

TEST(OneClickSyncTest, AFailedOrderScanLeavesTableAndBarAlone) {
    Stubs stubs;
    stubs.scanFails = boom("老库没有订单（tb_ErpOrder 为空），请确认附加的是正确的老库");
    std::atomic<bool> stop = false;
    const Outcome out = runSync(stubs, stop);
    EXPECT_EQ(out.events,
              (QStringList{"marquee", QStringLiteral("summary ") + QString::fromUtf8(kProgress)}));
    EXPECT_EQ(out.report.fails,
              QStringList{"订单核对：老库没有订单（tb_ErpOrder 为空），请确认附加的是正确的老库"});
}

TEST(OneClickSyncTest, ASecondScanThatFailsChangesNothing) {
    Stubs stubs;
    std::atomic<bool> stop = false;
    int scans = 0;
    app::Engines engines = stubs.engines();
    auto real = engines.sync.scanLegacyOrders;
    engines.sync.scanLegacyOrders =
        [&](const SyncOptions& o, erpsync::Logf l) -> core::Result<std::vector<LegacyOrderInfo>> {
        if (++scans == 2) return core::fail(QStringLiteral("断开"));
        return real(o, l);
    };
    Recorder rec;
    const SyncReport rep = app::runOneClickSync(
        engines, SyncOptions{}, [&] { return stop.load(); }, [](const QString&) {}, rec.sink());
    EXPECT_EQ(scans, 2);
    EXPECT_TRUE(rep.fails.isEmpty());
    EXPECT_EQ(rec.events.count(QStringLiteral("table 2")), 1);
}

TEST(ErpRowsTest, NewThenConvertedThenReturnsEachNewestFirstByBytes) {
    // Compared as the text is shown, not as dates: "2024-1-9" ranks above
    // "2024-05-05". Equal keys keep the scan's order; a converted return is
    // a return.
    const std::vector<LegacyOrderInfo> scan{{"C-old", "2023-01-01 00:00:00", false, true},
                                            {"N-a", "2024-10-01", false, false},
                                            {"R-conv", "2025-01-01", true, true},
                                            {"N-b", "2024-1-9", false, false},
                                            {"N-same1", "2024-05-05", false, false},
                                            {"R-new", "2022-01-01", true, false},
                                            {"N-same2", "2024-05-05", false, false},
                                            {"C-new", "2024-02-02", false, true},
                                            {"N-empty", "", false, false}};
    QStringList got;
    for (const app::erpRow& r : app::buildErpRows(scan)) got << r.Order.OrderNo;
    EXPECT_EQ(got, (QStringList{"N-a", "N-b", "N-same1", "N-same2", "N-empty", "C-new", "C-old",
                                "R-conv", "R-new"}));
}

TEST(ErpRowsTest, ModelCellsAndOutsideCellsEmpty) {
    const app::erpTableModel m(app::buildErpRows({{"ET1", "2023-05-29 10:00:00", false, false},
                                                  {"ET2", "2023-05-30", false, true},
                                                  {"ET3", "", true, true}}));
    ASSERT_EQ(m.RowCount(), 3);
    const char* want[3][4] = {{"ET1", "2023-05-29 10:00:00", "正常", "未导入"},
                              {"ET2", "2023-05-30", "正常", "已转换"},
                              {"ET3", "", "退货", "不导入"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.Value(r, c), QString::fromUtf8(want[r][c]));
    }
    for (auto [r, c] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 4}}) {
        EXPECT_EQ(m.Value(r, c), QString()) << r << "," << c;
    }
    EXPECT_EQ(m.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("转换结果"));
}

}  // namespace

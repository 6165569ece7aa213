#pragma once
// The synthetic legacy store of the order benchmarks: N orders with lines,
// product rows, payments, customers, shootings, arrangement snapshots and
// selections, and the lookups of an order batch (pay-method codes, users).

#include "support/legacy_standin.h"

#include <QString>

#include <algorithm>
#include <memory>

namespace velmora::bench {

inline const char* const kStaffNos[] = {"E01", "E02", "E03", "E04", "E05"};
inline const char* const kStaffNames[] = {"赵一", "钱二", "孙三", "李四", "周五"};
inline const char* const kSeries[] = {"婚纱套系", "儿童套系", "写真套系", "证件照", "全家福"};
inline const char* const kProducts[] = {"相册", "摆台", "放大", "相框", "光盘", "台历"};
inline const char* const kCategories[] = {"预约收款", "全款", "预约补款", "后期收款"};
inline const char* const kMethods[] = {"1001", "1002", "1003"};

inline QString q(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}
inline QString q(const char* text) {
    return q(QString::fromUtf8(text));
}

inline QString orderNo(int i) {
    return QStringLiteral("BM%1").arg(i, 6, 10, QChar(u'0'));
}

// One to three lines (vice numbers _1.._3) of one or two product rows each,
// some picked up; one to three payments; two customers, every fourth order
// with a member card; a shooting per line (all but the last shot); an
// arrangement snapshot; photo selections; every fifth order an add-on. Orders
// [first, first + count), in one transaction.
inline QString syntheticOrders(int first, int count) {
    QString sql = QStringLiteral("BEGIN;\n");
    for (int i = first; i < first + count; ++i) {
        const QString no = orderNo(i);
        const QString day = QStringLiteral("2023-%1-%2")
                                .arg(1 + i % 12, 2, 10, QChar(u'0'))
                                .arg(1 + i % 28, 2, 10, QChar(u'0'));
        const char* staff = kStaffNos[i % 5];
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, "
                   "Ord_SeriesName, Ord_CreateDateTime, Ord_OrderPersonName) VALUES "
                   "(%1, %2, %3, %4, %5, %6);\n")
                   .arg(q(no), i % 50 == 49 ? QStringLiteral("1") : QStringLiteral("0"),
                        QString::number(1000 + (i % 9) * 100), q(kSeries[i % 5]),
                        q(day + QStringLiteral(" 10:00:00")), q(kStaffNames[i % 5]));
        const int lines = 1 + i % 3;
        for (int l = 1; l <= lines; ++l) {
            const QString vice = no + QStringLiteral("_%1").arg(l);
            for (int p = 0; p < 1 + (i + l) % 2; ++p) {
                const bool picked = (i + l + p) % 3 == 0;
                const int productID = i * 6 + (l - 1) * 2 + p + 1;
                sql +=
                    QStringLiteral(
                        "INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, "
                        "OPlist_ViceNumber, OPlist_ProdName, OPlist_ProdSoldPrice, "
                        "OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime, "
                        "OPlist_PickupName, OPlist_UniquelyIdentity, OPlist_CreateDatetime) "
                        "VALUES (%1, %2, %3, %4, %5, 1, %6, %7, %8, %9, %10);\n")
                        .arg(QString::number(productID), q(no), q(vice),
                             q(kProducts[(i + l + p) % 6]), QString::number(100 + p * 50),
                             picked ? QStringLiteral("1") : QStringLiteral("0"),
                             picked ? q(day + QStringLiteral(" 18:00:00")) : QStringLiteral("NULL"),
                             picked ? q(staff) : QStringLiteral("NULL"),
                             q(QStringLiteral("U%1").arg(productID)),
                             q(day + QStringLiteral(" 10:05:00")));
            }
            const bool shot = l < lines || lines == 1;
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, "
                       "Ordpg_PhotographyTime, Ordpg_PhotographyStatus, Ordpg_Photographer, "
                       "Ordpg_MakeupArtist) VALUES (%1, %2, %3, %4, %5, %6);\n")
                       .arg(q(no), q(vice),
                            shot ? q(day + QStringLiteral(" 14:00:00")) : QStringLiteral("NULL"),
                            shot ? QStringLiteral("1") : QStringLiteral("0"), q(staff),
                            q(kStaffNos[(i + 1) % 5]));
        }
        for (int p = 0; p < 1 + i % 3; ++p) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_AmountOf, "
                       "Pay_ThePayee, Pay_PaymentMethod, Pay_CreateDatetime) VALUES "
                       "(%1, %2, %3, %4, %5, %6);\n")
                       .arg(q(no), q(kCategories[(i + p) % 4]), QString::number(300 + p * 200),
                            q(staff), q(kMethods[(i + p) % 3]),
                            q(day + QStringLiteral(" 1%1:30:00").arg(p)));
        }
        const QString group = QStringLiteral("G%1").arg(i);
        const QString a = no + QStringLiteral("-A"), b = no + QStringLiteral("-B");
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                   "VALUES (%1, %2);\n")
                   .arg(q(no), q(group));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                   "GM_CustomerID, GM_Master, GM_ProtagonistCustomer) VALUES "
                   "(%1, %2, 0, 1), (%1, %3, 1, 0);\n")
                   .arg(q(group), q(a), q(b));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, "
                   "Cus_Telephone, Cus_Sex, Cus_Birthday) VALUES "
                   "(%1, '宝宝', NULL, 1, '2022-06-01 00:00:00'), "
                   "(%2, '妈妈', %3, 1, '1990-01-01 00:00:00');\n")
                   .arg(q(a), q(b), q(QStringLiteral("139%1").arg(i, 8, 10, QChar(u'0'))));
        if (i % 4 == 0) {
            sql +=
                QStringLiteral(
                    "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, "
                    "Mc_CradNumber, Mc_Status, Mc_Money, Mc_CreateDatetime) VALUES "
                    "(%1, %2, %3, 1, 200, '2022-01-01 00:00:00');\n")
                    .arg(q(b), q(QStringLiteral("M%1").arg(i)), q(QStringLiteral("VIP%1").arg(i)));
        }
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, "
                   "Ordwr_ViceNumber, Ordwr_ModuleName, Ordwr_UpdateAgoTime, "
                   "Ordwr_UpdateAgoData) VALUES (%1, %2, '摄控安排拍照客人', %3, %4);\n")
                   .arg(q(no), q(no + QStringLiteral("_1")), q(day + QStringLiteral(" 09:00:00")),
                        q(QStringLiteral("拍摄时间：") + day + QStringLiteral(" 14:00")));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, "
                   "Ordv_IntoRegisterQuantity, Ordv_IntoRegisterAddPickQuantity, "
                   "Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity, "
                   "Ordv_FilmSelectionStatus) VALUES (%1, %2, 20, %3, 30, 0, 1);\n")
                   .arg(q(no), q(no + QStringLiteral("_1")), QString::number(i % 7));
        if (i % 5 == 0) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpPlusPickItems (Plu_OrdNumber, Plu_Goods, "
                       "Plu_Amount) VALUES (%1, '加洗', 80);\n")
                       .arg(q(no));
        }
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// The batch's legacy lookups: pay-method codes and users.
inline QString legacyLookups() {
    QString sql = QStringLiteral(
        "INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES "
        "('1001', '微信'), ('1002', '现金'), ('1003', '支付宝');\n");
    for (int s = 0; s < 5; ++s) {
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID) "
                   "VALUES (%1, %2, %3);\n")
                   .arg(q(QStringLiteral("u%1").arg(s)), q(kStaffNames[s]), q(kStaffNos[s]));
    }
    return sql;
}

// A stand-in holding the lookups and orders [0, n), written in chunks so that
// the script never weighs on the memory figures.
inline core::Result<std::shared_ptr<testing::LegacyStandIn>> syntheticOrderStore(int n) {
    auto standin = testing::LegacyStandIn::create(legacyLookups());
    if (!standin) return standin;
    for (int first = 0; first < n; first += 250) {
        if (auto st = (*standin)->exec(syntheticOrders(first, std::min(250, n - first))); !st) {
            return core::fail(st.error());
        }
    }
    return standin;
}

}  // namespace velmora::bench

#pragma once
// The money and people half of an order's plan, called by buildPlan in this
// order: payment totals right after the order header; after the add-ons the
// finance rows, the later bill, the members, the schedules, (the shoot data
// and appointments, shoot.h) and the receptionist ids. Every id comes from the
// order's generator, in that order.

#include "erpsync/orders/plan.h"

#include <map>

namespace velmora::erpsync {

// The payments of one legacy order number summed, in micro-units.
struct payAgg {
    qint64 total = 0;
    qint64 up = 0;  // categories paid up front (upfrontCats)
};

// RefundableAmount, FinalPrice and PaidStatus from the payments carrying the
// order's own number. Every payment's amount is read (and noted when bad) here
// once; the finance rows do not note it again.
void applyPayTotals(syncPlan& p, const Rows& pays);

// Legacy employee id (trimmed, non-empty) → trimmed user name; the first row wins.
QHash<QString, QString> payeeIndex(const Rows& users);

// One transaction and one payment detail per payment; none for a return order.
void buildFinance(syncPlan& p, const Rows& pays, const QHash<QString, QString>& payees,
                  const QHash<QString, qint64>& name2id, snowflake::Snowflake& sf);

// The bill of a later payment or of the add-ons.
void buildLaterBill(syncPlan& p, std::optional<qint64> fallbackCreator, snowflake::Snowflake& sf);

// A later payment's phase and who took it, as the bill's creator is chosen.
struct payStaff {
    QString phase;
    std::optional<qint64> staffID;
};
// The later bill's creator: the staff of the first later payment that has
// one, else the fallback.
std::optional<qint64> laterBillCreator(const std::vector<payStaff>& pays,
                                       std::optional<qint64> fallbackCreator);

// One member per customer of the order with an active card that neither the
// store (`used`) nor an earlier member of the plan holds. Candidates go in
// UTF-8 byte order of their customer numbers, so the same customer wins a
// shared card on every run.
void buildMembers(syncPlan& p, const erpOrderData& d, const std::map<QString, memberInfo>& cards,
                  QSet<QString> used, snowflake::Snowflake& sf);

// Six steps per line; the register step is finished by the receptionist.
void buildSchedules(syncPlan& p, const QHash<QString, qint64>& name2id, snowflake::Snowflake& sf);

// ReceptionistIDs and RecepUpd from the known names of the receptionist text.
void buildReceptionistIDs(syncPlan& p, const QHash<QString, qint64>& name2id);

}  // namespace velmora::erpsync

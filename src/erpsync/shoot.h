#pragma once
// Shoot records, line statuses and appointments of one order, derived from its
// legacy photography rows, arrangement snapshots and digital rows. Pure: it
// only adds rows to the plan.

#include "erpsync/plan.h"

namespace velmora::erpsync {

// The latest arrangement snapshot of one screen and vice number.
struct snapInfo {
    QString ago;
    QString data;
};

struct snapshots {
    std::map<QString, snapInfo> photo;  // vice number → latest photo-screen snapshot
    std::map<QString, snapInfo> sel;    // … select screen
};

struct photoIndexResult {
    std::map<QString, Row> byVice;
    Rows noVice;
    int dupDropped = 0;
};

struct lineFill {
    QString status;
    QString statusAt;
    QString shootAt;
    staffRef phUser, phAssist, mkUser, mkAssist;
    bool hadStaff = false;
};

struct photoEntry {
    QString vn;
    Row ph;
};

struct selectionState {
    bool done = false;
    QString at;
};

snapshots loadSnapshots(const erpOrderData& d);
photoIndexResult photoIndex(const Rows& rows);
bool betterPhotoRow(const Row& cand, const Row& cur);
int viceSeqNo(const QString& vice);
qint64 lineIDForVice(const syncPlan& p, const QString& vice);
selectionState orderSelection(const erpOrderData& d);

void buildShootFill(syncPlan& p, qint64 tenant, const erpOrderData& d,
                    const QHash<QString, staffRef>& byStaffNo,
                    const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf);
void buildAppointments(syncPlan& p, qint64 tenant, const erpOrderData& d,
                       const QHash<QString, staffRef>& byStaffNo,
                       const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf);

}  // namespace velmora::erpsync

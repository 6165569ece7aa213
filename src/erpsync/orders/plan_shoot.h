#pragma once
// Shoot records, line statuses and appointments of one order, derived from its
// legacy photography rows, arrangement snapshots and digital rows. Pure: it
// only adds rows to the plan.
//
// Orders that the legacy data leaves open are fixed, so a re-run builds the
// same rows:
// - vice numbers by round number, then by text in UTF-8 byte order; the
//   per-shooting steps, the shoot records and the shoot appointments follow
//   it, the rows without vice number last, in query order;
// - select snapshots (select appointments and the preassigned selector) by
//   vice number in byte order; of equal `ago` texts the first keeps the
//   selector.
//
// buildShootFill and buildAppointments derive statuses from the legacy rows
// alone. The order and its lines are inserted with the plan's OrderStatus, and
// a status written over it may only rise: keepPlannedStatus, run after both,
// lifts every line update and the order update below OrderStatus (a refunded
// order) back to it, with their status and completion times NULL, since those
// times belong to the derived status that is not written. Staff stay; the
// appointments keep the derived progress they were made from.
//
// Staff in every row: id 0 (unknown or ambiguous) is NULL, an empty name NULL.

#include "core/text.h"
#include "erpsync/orders/plan.h"

#include <map>

namespace velmora::erpsync {

// The latest arrangement snapshot of one screen and vice number.
struct snapInfo {
    QString ago;
    QString data;
};

struct snapshots {
    std::map<QString, snapInfo, core::byteOrder>
        photo;  // vice number → latest photo-screen snapshot
    std::map<QString, snapInfo, core::byteOrder> sel;  // … select screen ("" included)
};

struct photoIndexResult {
    std::map<QString, Row, core::byteOrder> byVice;  // vice number → chosen photography row
    Rows noVice;                                     // rows without vice number, in query order
    int dupDropped = 0;                              // rows beyond the first of each vice number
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
    QString at;  // earliest selection time, or ""
};

snapshots loadSnapshots(const erpOrderData& d);
photoIndexResult photoIndex(const Rows& rows);
// Whether `cand` replaces `cur`: a shot row beats an unshot one, else the
// later-or-equal shoot time wins (an empty time loses).
bool betterPhotoRow(const Row& cand, const Row& cur);
// The round number: the digits after the final underscore, 0 without them.
qint64 viceSeqNo(const QString& vice);
// The line of the vice number's suffix, else the first line.
qint64 lineIDForVice(const syncPlan& p, const QString& vice);
selectionState orderSelection(const erpOrderData& d);

// Fills PhotoDupDropped, PhotoNoVice, ShootRec, LineUpd, Preassign and
// OrderUpd. Needs OrderID, OrderStatus, FirstLineID, LineBySuffix and Lines.
void buildShootFill(syncPlan& p, qint64 tenant, const erpOrderData& d,
                    const QHash<QString, staffRef>& byStaffNo,
                    const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf);
// Fills Appts: shoot appointments first, then select appointments. Call it
// after buildShootFill (it reads LineUpd and OrderUpd).
void buildAppointments(syncPlan& p, qint64 tenant, const erpOrderData& d,
                       const QHash<QString, staffRef>& byStaffNo,
                       const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf);

// A shoot record the store holds: its line and day ("" without one).
struct storedShoot {
    qint64 lineID = 0;
    QString date;
};

// For each planned record, the index of the stored record that stands for its
// round, or -1 when the store has none. A round is what the import records
// once: a vice number on its line (each row without vice number its own). A
// stored record stands for one round at most, and is taken, on the round's
// line, in this order: one of the planned day; one of a day another legacy row
// of the round was shot on (the row the import chose before a later row of the
// same vice number was shot too); any left over on the line. So a round whose
// chosen row, day or staff changed in the legacy store is never recorded
// twice; the stored record keeps what it holds.
std::vector<int> matchShootRecords(const std::vector<storedShoot>& stored,
                                   const std::vector<shootRecordRow>& planned,
                                   const erpOrderData& d);

// Run after buildAppointments: no written status is below OrderStatus.
void keepPlannedStatus(syncPlan& p);

}  // namespace velmora::erpsync

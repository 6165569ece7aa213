#include "erpsync/orders/plan_shoot.h"

#include "core/timetext.h"

#include <algorithm>

namespace velmora::erpsync {
namespace {

const QString kPhotoModule = QStringLiteral("摄控安排拍照客人");
const QString kSelectModule = QStringLiteral("摄控安排选片客人");

const QString kShootTime = QStringLiteral("Ordpg_PhotographyTime");
const QString kShootStatus = QStringLiteral("Ordpg_PhotographyStatus");

bool wellFormed(const QString& vice) {
    return reViceSeq().match(vice).hasMatch();
}

qint64 shootStatus(const Row& ph) {
    return statusVal(ph, kShootStatus);
}

// The user of a trimmed key; not found (or no key): id 0 and no name.
staffRef findStaff(const QHash<QString, staffRef>& index, const QString& key) {
    return key.isEmpty() ? staffRef{} : index.value(key);
}

QString dateText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime photoSlot(const snapshots& snaps, const QString& vice) {
    const auto it = snaps.photo.find(vice);
    return it == snaps.photo.end() ? QDateTime() : parsePhotoSlot(it->second.data);
}

QString plannedSelectTime(const snapshots& snaps, const QString& vice) {
    const auto it = snaps.sel.find(vice);
    return it == snaps.sel.end() ? QString() : parseSelectSlot(it->second.data).time;
}

// The vice numbers of the index by round number, then by byte order.
QStringList orderedVices(const photoIndexResult& idx) {
    QStringList vices;
    for (const auto& entry : idx.byVice) vices << entry.first;  // already in byte order
    std::stable_sort(vices.begin(), vices.end(), [](const QString& a, const QString& b) {
        return viceSeqNo(a) < viceSeqNo(b);
    });
    return vices;
}

struct pickCount {
    int rows = 0;
    int picked = 0;
};

QHash<QString, pickCount> countPicks(const Rows& ops) {
    QHash<QString, pickCount> counts;
    for (const Row& op : ops) {
        const QString vice = str(op, QStringLiteral("OPlist_ViceNumber"));
        if (vice.isEmpty()) continue;
        pickCount& c = counts[vice];
        ++c.rows;
        if (statusVal(op, QStringLiteral("OPlist_PickupStatus")) > 0) ++c.picked;
    }
    return counts;
}

QString deriveStatus(qint64 shot, const pickCount& picks, bool slotFound, const QString& selectTime,
                     const selectionState& selection) {
    if (picks.rows > 0 && picks.picked == picks.rows && shot > 0) return kCompleted;
    if (picks.picked > 0) return kPendingPickup;
    if (shot > 0) {
        if (selection.done) return kSelected;
        return selectTime.isEmpty() ? kShotUnselected : kPendingSelect;
    }
    return slotFound ? kShooting : kRegistered;
}

struct lineProgress {
    qint64 line = 0;
    lineFill fill;
};

// The lines with progress, in first-seen order.
class lineFills {
public:
    lineFill& at(qint64 line) {
        for (lineProgress& lp : list_)
            if (lp.line == line) return lp.fill;
        list_.push_back({line, {}});
        return list_.back().fill;
    }
    const lineFill* find(qint64 line) const {
        for (const lineProgress& lp : list_)
            if (lp.line == line) return &lp.fill;
        return nullptr;
    }
    const std::vector<lineProgress>& list() const { return list_; }

private:
    std::vector<lineProgress> list_;
};

struct shootContext {
    syncPlan& p;
    qint64 tenant;
    const QHash<QString, staffRef>& byStaffNo;
    snowflake::Snowflake& sf;
    const QHash<QString, pickCount>& picks;
    const snapshots& snaps;
    const selectionState& selection;
    lineFills& fills;
};

void shootStep(shootContext& c, const QString& vn, const Row& ph) {
    const qint64 line = lineIDForVice(c.p, vn);
    const qint64 st = shootStatus(ph);
    const QDateTime slot = photoSlot(c.snaps, vn);

    lineFill f;
    f.status = deriveStatus(st, c.picks.value(vn), slot.isValid(), plannedSelectTime(c.snaps, vn),
                            c.selection);
    f.shootAt = str(ph, kShootTime);
    if (f.shootAt.isEmpty() && slot.isValid()) f.shootAt = core::timeText(slot);
    f.statusAt = f.shootAt;
    if (f.status == kSelected && !c.selection.at.isEmpty()) f.statusAt = c.selection.at;
    f.phUser = findStaff(c.byStaffNo, str(ph, QStringLiteral("Ordpg_Photographer")));
    f.phAssist = findStaff(c.byStaffNo, str(ph, QStringLiteral("Ordpg_PhotographyAssistant")));
    f.mkUser = findStaff(c.byStaffNo, str(ph, QStringLiteral("Ordpg_MakeupArtist")));
    f.mkAssist = findStaff(c.byStaffNo, str(ph, QStringLiteral("Ordpg_MakeupAssistant")));
    f.hadStaff = f.phUser.id != 0 || f.phAssist.id != 0 || f.mkUser.id != 0 || f.mkAssist.id != 0;

    lineFill& cur = c.fills.at(line);
    if (cur.status.isEmpty() || statusRank(f.status) >= statusRank(cur.status)) cur = f;

    if (st > 0 && !f.shootAt.isEmpty()) {
        c.p.ShootRec.push_back(shootRecordRow{c.sf.Next(), c.tenant, c.p.OrderID, line,
                                              truncate(f.shootAt, 10), f.phUser, f.phAssist,
                                              f.mkUser, f.mkAssist, vn});
    }
}

void addLineUpdates(syncPlan& p, const lineFills& fills) {
    for (const lineProgress& lp : fills.list()) {
        const lineFill& f = lp.fill;
        if (f.status == kRegistered && !f.hadStaff) continue;
        p.LineUpd.push_back(lineUpdateRow{f.status,
                                          f.status == kRegistered ? QString() : f.statusAt,
                                          f.status == kCompleted ? f.shootAt : QString(), f.phUser,
                                          f.phAssist, f.mkUser, f.mkAssist, lp.line});
    }
}

void addPreassign(syncPlan& p, const snapshots& snaps, const QHash<QString, staffRef>& byRealName) {
    const snapInfo* kept = nullptr;
    QString keptName;
    for (const auto& [vn, snap] : snaps.sel) {  // byte order: of equal ago, the first stays
        if (!wellFormed(vn)) continue;          // the empty vice number is not well-formed
        const QString name = core::trimSpace(parseSelectSlot(snap.data).staff);
        if (name.isEmpty()) continue;
        if (!kept || kept->ago.isEmpty() || core::lessByBytes(kept->ago, snap.ago)) {
            kept = &snap;
            keptName = name;
        }
    }
    if (!kept) return;
    const auto it = byRealName.find(keptName);
    if (it == byRealName.end()) return;
    // An ambiguous name (id 0) keeps its name but names no user.
    p.Preassign = preassignRow{it->id, it->name, p.OrderID};
}

void addOrderUpdate(syncPlan& p, const lineFills& fills) {
    QStringList statuses;
    QString latest;
    for (const lineRow& line : p.Lines) {
        const lineFill* f = fills.find(line.id);
        const QString status = f ? f->status : p.OrderStatus;
        if (f && status == kCompleted && core::lessByBytes(latest, f->shootAt)) latest = f->shootAt;
        statuses << status;
    }
    const QString status = orderStatusOfLines(statuses);
    if (status.isEmpty()) return;
    p.OrderUpd = orderUpdateRow{status, status == kCompleted ? latest : QString(), p.OrderID};
}

// An appointment of the order's main customer, with its id drawn now.
void addAppointment(syncPlan& p, qint64 tenant, snowflake::Snowflake& sf, appointmentRow a,
                    const QDateTime& at) {
    a.id = sf.Next();
    a.tenantID = tenant;
    a.orderID = p.OrderID;
    a.customerID = p.MainCustomerID;
    a.customerName = p.MainCustomerName;
    a.salutation = p.MainCustomerSal;
    a.mobile = p.MainCustomerMobile;
    a.date = dateText(at);
    a.timeText = timeText(at);
    p.Appts.push_back(std::move(a));
}

std::vector<photoEntry> appointmentEntries(const Rows& photos) {
    const photoIndexResult idx = photoIndex(photos);
    std::vector<photoEntry> entries;
    for (const QString& vn : orderedVices(idx)) entries.push_back({vn, idx.byVice.at(vn)});
    if (!idx.noVice.isEmpty()) {
        Row best = idx.noVice.first();
        for (qsizetype i = 1; i < idx.noVice.size(); ++i)
            if (betterPhotoRow(idx.noVice[i], best)) best = idx.noVice[i];
        entries.push_back({QString(), best});
    }
    return entries;
}

void addShootAppointments(syncPlan& p, qint64 tenant, const erpOrderData& d, const snapshots& snaps,
                          const QHash<QString, staffRef>& byStaffNo, snowflake::Snowflake& sf) {
    QHash<qint64, QString> lineStatus;
    for (const lineUpdateRow& row : p.LineUpd) lineStatus[row.lineID] = row.status;
    if (p.LineUpd.empty())
        for (const lineRow& row : p.Lines) lineStatus[row.id] = p.OrderStatus;

    for (const photoEntry& e : appointmentEntries(d.Photos)) {
        if (!e.vn.isEmpty() && !wellFormed(e.vn)) continue;
        const QDateTime slot = photoSlot(snaps, e.vn);
        if (!slot.isValid()) continue;
        appointmentRow a;
        a.type = QStringLiteral("shoot");
        a.lineID = lineIDForVice(p, e.vn);
        const bool shot = shootStatus(e.ph) >= 1;
        a.status = shot ? kApptFinished : kApptBooked;
        a.progress = shot ? kApptFinished : kApptPending;
        staffRef staff;
        if (shot) {
            a.finishedTime = core::timeText(slot);
            a.result = firstNonEmpty({lineStatus.value(a.lineID), p.OrderStatus});
            staff = findStaff(byStaffNo, str(e.ph, QStringLiteral("Ordpg_Photographer")));
        } else {
            staff =
                findStaff(byStaffNo, str(e.ph, QStringLiteral("Ordpg_ReservationPhotographyName")));
        }
        const staffRef makeup =
            findStaff(byStaffNo, str(e.ph, QStringLiteral("Ordpg_MakeupArtist")));
        a.staffID = staff.id;
        a.staffName = staff.name;
        a.makeupID = makeup.id;
        a.makeupName = makeup.name;
        addAppointment(p, tenant, sf, std::move(a), slot);
    }
}

void addSelectAppointments(syncPlan& p, qint64 tenant, const erpOrderData& d,
                           const snapshots& snaps, const QHash<QString, staffRef>& byRealName,
                           snowflake::Snowflake& sf) {
    QString orderStatus = p.OrderStatus;
    if (p.OrderUpd && !p.OrderUpd->status.isEmpty()) orderStatus = p.OrderUpd->status;
    if (orderStatus == kRegistered || orderStatus == kShooting) return;

    const selectionState selection = orderSelection(d);
    for (const auto& [vn, snap] : snaps.sel) {
        if (!vn.isEmpty() && !wellFormed(vn)) continue;
        const SelectSlot slot = parseSelectSlot(snap.data);
        const QDateTime at = snapDateTime(slot.time).time;
        if (!at.isValid()) continue;
        const QString name = core::trimSpace(slot.staff);
        const staffRef staff = findStaff(byRealName, name);
        appointmentRow a;
        a.type = QStringLiteral("select");
        a.lineID = lineIDForVice(p, vn);
        a.staffID = staff.id;
        a.staffName = staff.id != 0 ? staff.name : name;
        a.status = selection.done ? kApptFinished : kApptBooked;
        a.progress = selection.done ? kApptFinished : kApptPending;
        if (selection.done) {
            a.finishedTime = core::timeText(at);
            a.result = QStringLiteral("selected");
        }
        addAppointment(p, tenant, sf, std::move(a), at);
    }
}

}  // namespace

snapshots loadSnapshots(const erpOrderData& d) {
    snapshots out;
    for (const Row& row : d.Snapshots) {
        const QString module = str(row, QStringLiteral("Ordwr_ModuleName"));
        auto* target = module == kPhotoModule    ? &out.photo
                       : module == kSelectModule ? &out.sel
                                                 : nullptr;
        if (!target) continue;
        snapInfo info{str(row, QStringLiteral("Ordwr_UpdateAgoTime")),
                      str(row, QStringLiteral("Ordwr_UpdateAgoData"))};
        auto [it, inserted] =
            target->try_emplace(str(row, QStringLiteral("Ordwr_ViceNumber")), info);
        if (!inserted && core::lessByBytes(it->second.ago, info.ago)) it->second = info;
    }
    return out;
}

photoIndexResult photoIndex(const Rows& rows) {
    photoIndexResult out;
    for (const Row& row : rows) {
        const QString vice = str(row, QStringLiteral("Ordpg_ViceNumber"));
        if (vice.isEmpty()) {
            out.noVice << row;
            continue;
        }
        auto [it, inserted] = out.byVice.try_emplace(vice, row);
        if (inserted) continue;
        ++out.dupDropped;
        if (betterPhotoRow(row, it->second)) it->second = row;
    }
    return out;
}

bool betterPhotoRow(const Row& cand, const Row& cur) {
    const bool candShot = shootStatus(cand) > 0;
    if (candShot != (shootStatus(cur) > 0)) return candShot;
    return !core::lessByBytes(str(cand, kShootTime), str(cur, kShootTime));
}

qint64 viceSeqNo(const QString& vice) {
    const auto m = reViceSuffix().match(vice);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? n : 0;
}

qint64 lineIDForVice(const syncPlan& p, const QString& vice) {
    const auto m = reViceSuffix().match(vice);
    if (m.hasMatch()) {
        const auto it = p.LineBySuffix.find(m.captured(1));
        if (it != p.LineBySuffix.end()) return *it;
    }
    return p.FirstLineID;
}

selectionState orderSelection(const erpOrderData& d) {
    selectionState out;
    for (const Row& row : d.Digital) {
        if (statusVal(row, QStringLiteral("Ordv_FilmSelectionStatus")) <= 0) continue;
        out.done = true;
        const QString at = str(row, QStringLiteral("Ordv_FilmSelectionTime"));
        if (!at.isEmpty() && (out.at.isEmpty() || core::lessByBytes(at, out.at))) out.at = at;
    }
    return out;
}

void buildShootFill(syncPlan& p, qint64 tenant, const erpOrderData& d,
                    const QHash<QString, staffRef>& byStaffNo,
                    const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf) {
    const photoIndexResult idx = photoIndex(d.Photos);
    if (idx.byVice.empty() && idx.noVice.isEmpty()) return;
    p.PhotoDupDropped = idx.dupDropped;
    p.PhotoNoVice = int(idx.noVice.size());

    const QHash<QString, pickCount> picks = countPicks(d.Ops);
    const snapshots snaps = loadSnapshots(d);
    const selectionState selection = orderSelection(d);
    lineFills fills;
    shootContext c{p, tenant, byStaffNo, sf, picks, snaps, selection, fills};
    for (const QString& vn : orderedVices(idx)) shootStep(c, vn, idx.byVice.at(vn));
    for (const Row& row : idx.noVice) shootStep(c, QString(), row);

    addLineUpdates(p, fills);
    addPreassign(p, snaps, byRealName);
    addOrderUpdate(p, fills);
}

void buildAppointments(syncPlan& p, qint64 tenant, const erpOrderData& d,
                       const QHash<QString, staffRef>& byStaffNo,
                       const QHash<QString, staffRef>& byRealName, snowflake::Snowflake& sf) {
    const snapshots snaps = loadSnapshots(d);
    addShootAppointments(p, tenant, d, snaps, byStaffNo, sf);
    addSelectAppointments(p, tenant, d, snaps, byRealName, sf);
}

std::vector<int> matchShootRecords(const std::vector<storedShoot>& stored,
                                   const std::vector<shootRecordRow>& planned,
                                   const erpOrderData& d) {
    // The days each round's legacy rows were shot on, chosen or not.
    QHash<QString, QSet<QString>> daysOfRound;
    for (const Row& ph : d.Photos) {
        const QString day = truncate(str(ph, kShootTime), 10);
        if (!day.isEmpty()) daysOfRound[str(ph, QStringLiteral("Ordpg_ViceNumber"))].insert(day);
    }
    std::vector<int> match(planned.size(), -1);
    std::vector<bool> taken(stored.size(), false);
    const auto pass = [&](auto standsFor) {
        for (size_t i = 0; i < planned.size(); ++i) {
            if (match[i] >= 0) continue;
            for (size_t j = 0; j < stored.size(); ++j) {
                if (taken[j] || stored[j].lineID != planned[i].lineID) continue;
                if (!standsFor(planned[i], stored[j])) continue;
                match[i] = int(j);
                taken[j] = true;
                break;
            }
        }
    };
    pass([](const shootRecordRow& p, const storedShoot& s) { return s.date == p.shootDate; });
    pass([&](const shootRecordRow& p, const storedShoot& s) {
        return daysOfRound.value(p.vice).contains(s.date);
    });
    pass([](const shootRecordRow&, const storedShoot&) { return true; });
    return match;
}

void keepPlannedStatus(syncPlan& p) {
    const int planned = statusRank(p.OrderStatus);
    // The times belong to the derived status, which is not written.
    for (lineUpdateRow& row : p.LineUpd) {
        if (statusRank(row.status) >= planned) continue;
        row.status = p.OrderStatus;
        row.statusAt.clear();
        row.completedAt.clear();
    }
    if (p.OrderUpd && statusRank(p.OrderUpd->status) < planned) {
        p.OrderUpd->status = p.OrderStatus;
        p.OrderUpd->completedAt.clear();
    }
}

}  // namespace velmora::erpsync

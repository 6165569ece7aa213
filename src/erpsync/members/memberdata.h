#pragma once
// The member step of the one-click sync: the store's active legacy member
// cards become Tavik members, or complete the members the store has already;
// then, in the same transaction, the cards' money ledger and points log follow
// (memberledger.h); after the commit every member's consumption totals are
// recounted.
//
// A card is the store's member with the same card number, compared in the
// form both member writers store it (clip to 32) and with card_no exactly as
// stored; without one, the single member of the same mobile and holder name.
// Members inserted by this run are never candidates. A matched member keeps
// every filled profile field and only gets points while both of its points
// are 0, so a re-run changes nothing that is already there.
//
// The run is pure planning over what was read (walkCards, walkLedger,
// walkPoints) and then one writer, so the rules are tested without a
// database and the writer sends the rows as multi-row INSERTs.

#include "core/error.h"
#include "core/timetext.h"
#include "db/pool.h"
#include "erpsync/common/mapping.h"
#include "erpsync/common/options.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora::erpsync {

struct MemberDataResult {
    int Cards = 0;  // legacy card rows, repeats included
    int Inserted = 0;
    int Updated = 0;  // members whose profile was completed, one per member
    int SkippedCards = 0;
    int Deposits = 0;
    int Consumptions = 0;
    int Withdrawals = 0;
    int WriteOffs = 0;
    int PointsLogs = 0;
    int UnknownRows = 0;
    int DepositsFixed = 0;
    int WithdrawsFixed = 0;
    int WriteOffsFixed = 0;
    // Rows of earlier runs completed: consumptions linked to their order,
    // which arrived since; flows given their operator, whose account exists now.
    int OrdersLinked = 0;
    int OperatorsFilled = 0;
};

// A member of the store as the matching sees it; NULL texts read as "" and
// NULL points as 0 (pointsNull tells them from a stored 0).
struct existingMember {
    qint64 id = 0;
    QString cardNo;
    QString holder;
    QString phone;
    QString gender;
    QString birthday;
    QString region;
    QString address;
    QString remark;
    qint64 pointsAvail = 0;
    qint64 pointsTotal = 0;
    bool pointsNull = false;  // either points column is NULL
};

// The legacy points balance of one member number. A text that is no integer
// counts 0 and is kept in `unparsed` for the warning.
struct oldMemberPoints {
    qint64 avail = 0;
    qint64 total = 0;
    QStringList unparsed;
};
using OldPoints = QHash<QString, oldMemberPoints>;

// Money and points texts that did not parse and were written as 0: all are
// counted, the first five kept as "card/log/text" for the warning line.
struct unparsedTexts {
    int count = 0;
    QStringList samples;

    void note(const QString& card, const QString& log, const QString& text);
    void add(const unparsedTexts& other);
    // amountChecked of the text; one that does not parse is noted and is 0.
    qint64 money(const QString& card, const QString& log, const QString& text);
    qint64 points(const QString& card, const QString& log, const QString& text);
};

// Trimmed, then cut to at most n characters, without a marker.
QString clip(const QString& text, qsizetype n);

core::Result<Rows> readOldMemberCards(db::Pool& legacy);
// By trimmed member number; a later row of a number replaces an earlier one.
core::Result<OldPoints> readOldMemberPoints(db::Pool& legacy);

// The store's members with their two indexes.
struct memberIndex {
    std::vector<existingMember> members;  // in the order read
    QHash<QString, qsizetype> byCard;     // card_no as stored; a later row wins
    // Trimmed non-empty phone → the members with it, in the order read.
    QHash<QString, QList<qsizetype>> byMobile;
};
memberIndex indexMembers(std::vector<existingMember> members);
// The store's members (NULL texts as "", NULL points as 0).
core::Result<memberIndex> loadMembers(db::Pool& tavik, qint64 tenant);

// The first row of each trimmed card number, in query order; rows without a
// card number are dropped uncounted, repeats counted in `skipped`.
Rows dedupCards(const Rows& cards, int& skipped);

// A card that becomes a new member.
struct newMember {
    qint64 id = 0;
    QString cardNo;  // trimmed, uncut: the error names it
    QString holder;
    QString phone;
    qint64 availPoints = 0;
    qint64 totalPoints = 0;
    qint64 balance = 0;  // micro-units
    QString issueDate;   // "" → NULL
    QString gender;
    QString birthday;  // "" → NULL
    QString region;
    QString address;
    QString remark;
};

// The seven profile values of a matched member.
struct profileFix {
    qint64 memberID = 0;
    QString cardNo;
    QString holder;
    QString phone;
    QString gender;
    QString birthday;  // "" → NULL
    QString region;
    QString address;
    QString remark;
};

struct pointsFix {
    qint64 memberID = 0;
    QString cardNo;
    qint64 avail = 0;
    qint64 total = 0;
};

struct cardPlan {
    std::vector<newMember> inserts;
    std::vector<profileFix> profiles;  // walk order; a member may appear twice
    std::vector<pointsFix> points;
    // Trimmed card number → member id of every card matched or inserted.
    QHash<QString, qint64> imported;
    // Trimmed member number → trimmed card number of the imported cards; the
    // card later in the list wins.
    QHash<QString, QString> memberNos;
    int Inserted = 0;
    int Updated = 0;
    int SkippedCards = 0;
    unparsedTexts unparsed;
};

// The card walk over the de-duplicated cards. `index` is updated as members
// are completed, so a second card of one member fills only what the first
// left empty and the member counts once.
cardPlan walkCards(const Rows& cards, memberIndex& index, const OldPoints& points,
                   snowflake::Snowflake& ids, const Logf& logf);

// The card plan's statements inside `tx`: profile fixes, points fixes, then
// the new members.
core::Status writeCards(db::Tx& tx, qint64 tenant, const cardPlan& plan);

// The whole run on open pools: cards, ledgers, points, commit, recount. A
// tenant id of 0 or less is refused with db::ErrTenantRequired before any
// statement. Now (for ledger rows without a time) comes from `clock`.
core::Result<MemberDataResult> syncMemberDataOn(db::Pool& tavik, db::Pool& legacy, qint64 tenant,
                                                const Logf& logf, const core::Clock& clock);

// Opens both databases, runs the step and closes them. A tenant id of 0 or
// less is refused before anything is opened: every card would go to store 0.
core::Result<MemberDataResult> SyncMemberData(SyncOptions opts, Logf logf);

}  // namespace velmora::erpsync

#pragma once
// The calendar-pin stage of the one-click sync: the legacy pins become pins
// of the store calendar in Tavik. A pin without content is skipped, and so is
// one whose date, title and content the store calendar holds already, so a
// second run writes only what is new or changed (a changed pin is written as
// a new one; the old one stays).
//
// Legacy pins are compared with the store's pins only, never with one
// another: two equal legacy pins are both written.
//
// Every time is shown in the fixed UTC+8 zone, whatever the machine's zone,
// so the same legacy pin gives the same key on every PC.

#include "db/mssql_readers.h"
#include "db/mysql_pins.h"
#include "erpsync/common/options.h"

#include <QSet>
#include <QString>

#include <vector>

namespace velmora::erpsync {

struct ThumbtackResult {
    int Total = 0;         // legacy pins read
    int Ok = 0;            // pins written
    int Skipped = 0;       // pins the store calendar holds already
    int SkippedEmpty = 0;  // pins whose content is blank
};

// What the stage compares: the legacy pins in the reader's order and the keys
// of the store's pins on the days those pins are pinned to.
struct ThumbtackScan {
    std::vector<db::Thumbtack> Pins;
    QSet<QString> ExistingKeys;  // db::ThumbtackKey
};

// Reads both sides and writes nothing. The tenant id is its caller's to check.
// It logs nothing, so it takes no log callback.
core::Result<ThumbtackScan> ScanThumbtacks(const SyncOptions& opts);

// Refuses a tenant id below 1 before anything is opened. On error nothing is
// written: the pins go in one transaction.
core::Result<ThumbtackResult> SyncThumbtacks(SyncOptions opts, Logf logf);

// The store pin for a legacy pin: the title is the first line of the content,
// or of the kind title when that line is blank; the content is kept as read.
db::SchedulePinRow buildThumbtackRow(const db::Thumbtack& t, qint64 tenantID, qint64 id);

// Unix milliseconds as "2024-03-01" and "2024-03-01 09:30:00" in UTC+8.
QString msToDate(qint64 ms);
QString msToDatetime(qint64 ms);

// The first line of `text`, trimmed, then cut to `limit` characters (and not
// trimmed again). Only LF and CR LF end a line: a lone CR stays in the line.
QString firstLine(const QString& text, qsizetype limit);

}  // namespace velmora::erpsync

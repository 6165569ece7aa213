#include "db/mysql_pins.h"

#include "core/gofmt.h"
#include "db/inlist.h"

namespace velmora::db {

QString ThumbtackKey(const QString& date, const QString& title, const QString& content) {
    return date + QChar(0x1F) + title + QChar(0x1F) + content;
}

Result<QSet<QString>> ListExistingThumbtackKeys(Pool& pool, qint64 tenantID,
                                                const QStringList& dates) {
    QSet<QString> keys;
    VTRY(queryInChunks(pool,
                       QStringLiteral("SELECT DATE_FORMAT(schedule_date,'%Y-%m-%d'), "
                                      "COALESCE(title,''), COALESCE(content,'') "
                                      "FROM biz_schedule_pin WHERE tenant_id=? AND "
                                      "calendar_type='store' AND schedule_date IN "),
                       {qlonglong{tenantID}}, dates, [&](const QVariantList& row) -> Status {
                           VTRY_ASSIGN(QString date, textAt(row, 0));
                           VTRY_ASSIGN(QString title, textAt(row, 1));
                           VTRY_ASSIGN(QString content, textAt(row, 2));
                           keys.insert(ThumbtackKey(date, title, content));
                           return {};
                       }));
    return keys;
}

Result<int> InsertSchedulePinsTx(Pool& pool, const std::vector<SchedulePinRow>& pins) {
    if (pins.empty()) return 0;
    VTRY_ASSIGN(Tx tx, pool.begin());
    const QString insert = QStringLiteral(
        "INSERT INTO biz_schedule_pin (id, tenant_id, calendar_type, schedule_date, title, "
        "content, color_type, enabled, create_time, update_time, create_by, update_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, NULL, NULL)");
    // A refused statement is no failure of the first pin.
    VTRY(tx.prepare(insert));
    // On a failure the tx rolls back as it goes out of scope.
    VTRY(execEach(
        tx, insert, pins,
        [](const SchedulePinRow& p) -> Params {
            return {p.ID,      p.TenantID,  p.CalendarType, p.ScheduleDate, p.Title,
                    p.Content, p.ColorType, p.CreateTime,   p.UpdateTime};
        },
        [](const SchedulePinRow& p, const Error& e) {
            return core::errorf("写入图钉 %d 失败: %w", p.ID, e);
        }));
    VTRY(tx.commit());
    return static_cast<int>(pins.size());
}

}  // namespace velmora::db

#include "db/mysql_photos.h"

#include "support/tavik_pool.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::testing::StatementLog;

namespace {

// Two ids of one millisecond that differ only in the sequence bits.
constexpr qint64 base = (qint64{1} << 59) + (qint64{4242} << 22);

db::OrderPhotoRow photo(qint64 id, const QString& file, int round, int sortNo) {
    db::OrderPhotoRow p;
    p.ID = id;
    p.TenantID = 7;
    p.OrderID = 100;
    p.OrderLineID = 1000;
    p.ShootRound = round;
    p.FileName = file;
    p.OriginalPath = "tavik-photo://raw/uuid-" + file;
    p.PreviewPath = "tavik-photo://preview/uuid-" + file;
    p.ThumbPath = "tavik-photo://thumb/uuid-" + file;
    p.FileSize = 5'000'000'000;  // above 32 bits
    p.Width = 6000;
    p.Height = 4000;
    p.MD5 = "0123456789abcdef0123456789abcdef";
    p.PhotoStatus = "active";
    p.SortNo = sortNo;
    p.ImportedTime = "2025-03-07 09:05:03";
    p.PhotoID = "uuid-" + file;
    return p;
}

db::OrderPhotoSelectionRow selection(qint64 id, qint64 photoID, const QString& uid, int sortNo) {
    return {id, 7, 100, 1000, 1, photoID, uid, "十寸相册", "product", sortNo};
}

class PhotoRowsTest : public velmora::testing::TavikPoolTest {
protected:
    db::InsertRowsCounts counts;

    std::vector<qint64> selectionPhotoIDs(const std::vector<db::OrderPhotoSelectionRow>& sels) {
        std::vector<qint64> ids;
        for (const auto& s : sels) ids.push_back(s.PhotoID);
        return ids;
    }
};

void expectCounts(const db::InsertRowsCounts& c, int pi, int ps, int si, int ss) {
    EXPECT_EQ(c.PhotosInserted, pi);
    EXPECT_EQ(c.PhotosSkipped, ps);
    EXPECT_EQ(c.SelectionsInserted, si);
    EXPECT_EQ(c.SelectionsSkipped, ss);
}

TEST_F(PhotoRowsTest, PhotosAndSelectionsGoInAsGiven) {
    const std::vector<db::OrderPhotoRow> photos = {photo(base + 1, "a.jpg", 1, 1),
                                                   photo(base + 2, "b.jpg", 1, 2)};
    std::vector<db::OrderPhotoSelectionRow> sels = {selection(base + 3, base + 1, "u1", 1),
                                                    selection(base + 4, base + 2, "u1", 2)};
    auto st = db::InsertRowsTx(*pool, photos, sels, counts);
    ASSERT_TRUE(st) << text(st.error());
    expectCounts(counts, 2, 0, 2, 0);

    EXPECT_EQ(rows("SELECT id, tenant_id, order_id, order_line_id, shoot_round, file_name, "
                   "original_path, preview_path, thumb_path, file_size, width, height, md5, "
                   "photo_status, sort_no, imported_time, create_time, update_time "
                   "FROM biz_order_photo ORDER BY id"),
              (Rows{{std::to_string(base + 1), "7", "100", "1000", "1", "a.jpg",
                     "tavik-photo://raw/uuid-a.jpg", "tavik-photo://preview/uuid-a.jpg",
                     "tavik-photo://thumb/uuid-a.jpg", "5000000000", "6000", "4000",
                     "0123456789abcdef0123456789abcdef", "active", "1", "2025-03-07 09:05:03",
                     "2025-03-07 09:05:03", "2025-03-07 09:05:03"},
                    {std::to_string(base + 2), "7", "100", "1000", "1", "b.jpg",
                     "tavik-photo://raw/uuid-b.jpg", "tavik-photo://preview/uuid-b.jpg",
                     "tavik-photo://thumb/uuid-b.jpg", "5000000000", "6000", "4000",
                     "0123456789abcdef0123456789abcdef", "active", "2", "2025-03-07 09:05:03",
                     "2025-03-07 09:05:03", "2025-03-07 09:05:03"}}));
    EXPECT_EQ(rows("SELECT id, tenant_id, order_id, order_line_id, shoot_round, photo_id, "
                   "order_line_product_uid, product_name, usage_type, sort_no, "
                   "create_time IS NOT NULL, update_time IS NOT NULL "
                   "FROM biz_order_photo_selection ORDER BY id"),
              (Rows{{std::to_string(base + 3), "7", "100", "1000", "1", std::to_string(base + 1),
                     "u1", "十寸相册", "product", "1", "1", "1"},
                    {std::to_string(base + 4), "7", "100", "1000", "1", std::to_string(base + 2),
                     "u1", "十寸相册", "product", "2", "1", "1"}}));
}

TEST_F(PhotoRowsTest, ASecondRunSkipsEverythingAndPointsAtTheStoredPhotos) {
    std::vector<db::OrderPhotoSelectionRow> first = {selection(3, 1, "u1", 1),
                                                     selection(4, 2, "u2", 2)};
    ASSERT_TRUE(
        db::InsertRowsTx(*pool, {photo(1, "a.jpg", 1, 1), photo(2, "b.jpg", 1, 2)}, first, counts));
    // The same import again, with the new ids a new run draws.
    std::vector<db::OrderPhotoSelectionRow> again = {selection(13, 11, "u1", 1),
                                                     selection(14, 12, "u2", 2)};
    auto st = db::InsertRowsTx(*pool, {photo(11, "a.jpg", 1, 1), photo(12, "b.jpg", 1, 2)}, again,
                               counts);
    ASSERT_TRUE(st) << text(st.error());
    expectCounts(counts, 0, 2, 0, 2);
    EXPECT_EQ(selectionPhotoIDs(again), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(count("biz_order_photo"), 2);
    EXPECT_EQ(count("biz_order_photo_selection"), 2);
}

TEST_F(PhotoRowsTest, AStoredPhotoOrAnEarlierRowOfTheListStandsForItsDuplicates) {
    sql(
        QStringLiteral("INSERT INTO biz_order_photo (id, tenant_id, order_id, order_line_id, "
                       "shoot_round, file_name) VALUES (900, 7, 100, 1000, 1, 'a.jpg');"));
    const std::vector<db::OrderPhotoRow> photos = {
        photo(1, "a.jpg", 1, 1),  // stored as 900
        photo(2, "b.jpg", 1, 2),  // new
        photo(3, "b.jpg", 1, 3),  // the same as 2, seen inside the transaction
        photo(4, "b.jpg", 2, 4),  // another round: new
    };
    std::vector<db::OrderPhotoSelectionRow> sels = {
        selection(11, 1, "u1", 1),  selection(12, 3, "u1", 2), selection(13, 4, "u1", 3),
        selection(14, 2, "u1", 4),   // the same as 12 once both point at 2
        selection(15, 77, "u1", 5),  // no photo of this call
    };
    auto st = db::InsertRowsTx(*pool, photos, sels, counts);
    ASSERT_TRUE(st) << text(st.error());
    expectCounts(counts, 2, 2, 4, 1);
    EXPECT_EQ(selectionPhotoIDs(sels), (std::vector<qint64>{900, 2, 4, 2, 77}));
    EXPECT_EQ(rows("SELECT id, file_name, shoot_round FROM biz_order_photo ORDER BY id"),
              (Rows{{"2", "b.jpg", "1"}, {"4", "b.jpg", "2"}, {"900", "a.jpg", "1"}}));
    EXPECT_EQ(rows("SELECT id, photo_id FROM biz_order_photo_selection ORDER BY id"),
              (Rows{{"11", "900"}, {"12", "2"}, {"13", "4"}, {"15", "77"}}));
}

TEST_F(PhotoRowsTest, AFailingSelectionLeavesNoRowOfTheCall) {
    failInsertsInto("biz_order_photo_selection", "NEW.id = 12");
    std::vector<db::OrderPhotoSelectionRow> sels = {selection(11, 1, "u1", 1),
                                                    selection(12, 2, "u1", 2)};
    StatementLog log;
    auto st =
        db::InsertRowsTx(*pool, {photo(1, "a.jpg", 1, 1), photo(2, "b.jpg", 1, 2)}, sels, counts);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().contains("boom")) << text(st.error());
    expectCounts(counts, 2, 0, 1, 0);  // the work that was undone
    EXPECT_EQ(log.startingWith("ROLLBACK"), 1);
    EXPECT_EQ(log.startingWith("COMMIT"), 0);
    EXPECT_EQ(count("biz_order_photo"), 0);
    EXPECT_EQ(count("biz_order_photo_selection"), 0);
}

TEST_F(PhotoRowsTest, TwoEmptyListsStillMakeATransaction) {
    std::vector<db::OrderPhotoSelectionRow> none;
    StatementLog log;
    auto st = db::InsertRowsTx(*pool, {}, none, counts);
    ASSERT_TRUE(st) << text(st.error());
    expectCounts(counts, 0, 0, 0, 0);
    EXPECT_EQ(log.seen, (QStringList{"BEGIN", "COMMIT"}));
}

TEST_F(PhotoRowsTest, LinePhotosAndSelectionsComeByIdAsTheWriterFindsThem) {
    // Inserted out of id order, one of another line, one without an address.
    sql("INSERT INTO biz_order_photo (id, tenant_id, order_id, order_line_id, shoot_round, "
        "file_name, original_path, md5) VALUES (30, 7, 100, 1000, 2, 'b.jpg', "
        "'tavik-photo://raw/y', 'bbbb'),"
        "(10, 7, 100, 1000, 1, 'a.jpg', 'tavik-photo://raw/x', 'aaaa'),"
        "(20, 7, 100, 1001, 1, 'a.jpg', 'tavik-photo://raw/other', 'aaaa'),"
        "(40, 7, 100, 1000, 1, 'c.jpg', NULL, NULL)");
    auto got = db::ListLinePhotos(*pool, 1000);
    ASSERT_TRUE(got) << got.error().text().toStdString();
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].FileName, "a.jpg");
    EXPECT_EQ((*got)[0].ShootRound, 1);
    EXPECT_EQ((*got)[0].OriginalPath, "tavik-photo://raw/x");
    EXPECT_EQ((*got)[0].MD5, "aaaa");
    EXPECT_EQ((*got)[1].FileName, "b.jpg");
    EXPECT_EQ((*got)[1].ShootRound, 2);
    EXPECT_EQ((*got)[1].MD5, "bbbb");
    EXPECT_EQ((*got)[2].FileName, "c.jpg");
    EXPECT_EQ((*got)[2].OriginalPath, "");
    EXPECT_EQ((*got)[2].MD5, "");

    // The line's selections with their photos' keys; one of another line and
    // one whose photo is gone are not.
    sql("INSERT INTO biz_order_photo_selection (id, tenant_id, order_id, order_line_id, "
        "shoot_round, photo_id, order_line_product_uid) VALUES (6, 7, 100, 1000, 2, 30, 'u2'),"
        "(5, 7, 100, 1000, 1, 10, ''), (7, 7, 100, 1001, 1, 20, 'u1'),"
        "(8, 7, 100, 1000, 1, 99, 'u1')");
    auto sel = db::ListLineSelections(*pool, 1000);
    ASSERT_TRUE(sel) << sel.error().text().toStdString();
    ASSERT_EQ(sel->size(), 2u);
    EXPECT_EQ((*sel)[0].ProductUID, "");
    EXPECT_EQ((*sel)[0].FileName, "a.jpg");
    EXPECT_EQ((*sel)[0].ShootRound, 1);
    EXPECT_EQ((*sel)[1].ProductUID, "u2");
    EXPECT_EQ((*sel)[1].FileName, "b.jpg");
    EXPECT_EQ((*sel)[1].ShootRound, 2);
}

}  // namespace

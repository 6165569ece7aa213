/*
 * Reads a legacy order's shoot batch names, photo choices and album/negative counts from SQL
 * Server, and parses the packed selection text into per-product photo lists. parseSelectionFilm
 * splits the text on "|", takes segments matching selectionSegRe as headers, cuts each segment at
 * selectionMarker, and adds segments without a header to the last product unless a marker closed
 * it. ListSelections runs the parser over every row. Both count readers add base and add-pick
 * quantities through addCounts. The batched one matches rows to orders by core::caseBlankKey.
 */
#include "db/mssql_selections.h"

#include "core/text.h"
#include "db/inlist.h"

#include <QHash>

#include <QRegularExpression>

namespace velmora::db {

namespace {

// Found with a plain indexOf, so the asterisks are literal characters and not part of a pattern.
const QString selectionMarker = QStringLiteral("*003F003F007C007C*");

// product "?" uid ":" photos, over the whole segment; "." stops at a line
// break, so a segment spanning lines is no header.
const QRegularExpression selectionSegRe(QStringLiteral("\\A([^?]+)\\?([^:]*):(.*)\\z"));

// ORDER BY the vice number fixes the order in which ListShootBatches returns the names.
const QString shootBatchesSql = QStringLiteral(
    "SELECT Ordpg_Sights FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = @p1 "
    "ORDER BY Ordpg_ViceNumber");
// nvarchar, not varchar: a varchar holds the database's code page, where a
// character the code page lacks turns into '?', the photo separator.
const QString selectionsSql = QStringLiteral(
    "SELECT CONVERT(nvarchar(max), Ordv_SelectionFilm) FROM tb_ErpOrderDigital "
    "WHERE Ordv_Number = @p1");
// Shared tail of both count queries. It ends at Ordv_Number, so the single-order form appends "=
// @p1" and the batched form appends "IN " plus the list. COALESCE makes a NULL quantity count as
// 0, so a row holding only one of a pair still adds that one.
const QString selectionCountsColumns = QStringLiteral(
    "COALESCE(Ordv_IntoRegisterQuantity,0) + COALESCE(Ordv_IntoRegisterAddPickQuantity,0), "
    "COALESCE(Ordv_IntoBottomQuantity,0) + COALESCE(Ordv_IntoBottomAddPickQuantity,0) "
    "FROM tb_ErpOrderDigital WHERE Ordv_Number ");
const QString selectionCountsSql =
    QStringLiteral("SELECT ") + selectionCountsColumns + QStringLiteral("= @p1");
// The order number comes first so each row can be matched back to its order; the counts then start
// at column 1.
const QString selectionCountsOfSql =
    QStringLiteral("SELECT Ordv_Number, ") + selectionCountsColumns + QStringLiteral("IN ");

// Adds the counts of one row (album at `col`, negatives after it).
Status addCounts(SelectionCounts& sum, const QVariantList& row, int col) {
    // Both values are read before either sum changes, so a row with an unreadable negative count
    // adds nothing at all.
    VTRY_ASSIGN(qint64 album, int64At(row, col));
    VTRY_ASSIGN(qint64 negative, int64At(row, col + 1));
    sum.AlbumCount += static_cast<int>(album);
    sum.NegativeCount += static_cast<int>(negative);
    return {};
}

}  // namespace

QStringList splitPhotos(const QString& list) {
    QStringList photos;
    for (const QString& part : list.split(u'?')) {
        QString name = core::trimSpace(part);
        if (!name.isEmpty()) photos << name;
    }
    return photos;
}

std::vector<ProductSelection> parseSelectionFilm(const QString& text) {
    std::vector<ProductSelection> out;
    // Set once a segment holding the marker has been read; while it is set, continuation segments
    // are dropped. Only a new header resets it, to whether that header held the marker itself.
    bool discard = false;
    for (const QString& raw : text.split(u'|')) {
        QString seg = core::trimSpace(raw);
        if (seg.isEmpty()) continue;
        const qsizetype cut = seg.indexOf(selectionMarker);
        const bool held = cut >= 0;
        // Cut before matching, so a header whose photo list runs into the marker still matches and
        // keeps only the photos before it.
        if (held) seg.truncate(cut);
        // Example: "Album?u7:a.jpg?b.jpg" captures "Album", "u7" and "a.jpg?b.jpg". The segment
        // "c.jpg?d.jpg" has no ":", does not match, and is read as a continuation.
        const QRegularExpressionMatch m = selectionSegRe.match(seg);
        if (m.hasMatch()) {
            out.push_back({core::trimSpace(m.captured(1)), core::trimSpace(m.captured(2)),
                           splitPhotos(m.captured(3))});
            discard = held;
            continue;
        }
        // A continuation that comes before any header, or after a marker, is dropped.
        if (!out.empty() && !discard) out.back().Photos << splitPhotos(seg);
        // A marker inside a continuation also stops the continuations after it, and an earlier
        // marker stays in force.
        discard = discard || held;
    }
    return out;
}

Result<QStringList> ListShootBatches(Pool& pool, const QString& orderNo) {
    VTRY_ASSIGN(ResultSet rs, pool.query(shootBatchesSql, {orderNo}));
    QStringList names;
    for (const QVariantList& row : rs.rows) {
        // A shooting without a name only has no batch name; it must not cost
        // the order all of its batch names.
        QString name = nullTextAt(row, 0);
        if (!name.isEmpty()) names << name;
    }
    return names;
}

Result<std::vector<ProductSelection>> ListSelections(Pool& pool, const QString& orderNo) {
    VTRY_ASSIGN(ResultSet rs, pool.query(selectionsSql, {orderNo}));
    std::vector<ProductSelection> all;
    for (const QVariantList& row : rs.rows) {
        // A row nobody chose photos for reads as an empty text: no choices.
        std::vector<ProductSelection> part = parseSelectionFilm(nullTextAt(row, 0));
        all.insert(all.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    return all;
}

// With no matching rows the loop never runs and 0 and 0 are returned; one unreadable row fails the
// whole call.
Result<SelectionCounts> SumSelectionCounts(Pool& pool, const QString& orderNo) {
    VTRY_ASSIGN(ResultSet rs, pool.query(selectionCountsSql, {orderNo}));
    SelectionCounts sum;
    for (const QVariantList& row : rs.rows) VTRY(addCounts(sum, row, 0));
    return sum;
}

std::vector<Result<SelectionCounts>> SumSelectionCountsOf(Pool& pool, const QStringList& orderNos) {
    std::vector<Result<SelectionCounts>> out;
    out.reserve(orderNos.size());
    // Orders are read inListChunk at a time, and each chunk has its own sums and its own statement
    // status.
    for (qsizetype first = 0; first < orderNos.size(); first += inListChunk) {
        const QStringList numbers = orderNos.mid(first, inListChunk);
        QHash<QString, Result<SelectionCounts>> sums;
        // Every requested number starts at 0 and 0, so an order without rows still gets a result.
        // Numbers equal under caseBlankKey share one entry and one sum.
        for (const QString& no : numbers) sums.insert(core::caseBlankKey(no), SelectionCounts{});
        const Status read = queryInChunks(
            pool, selectionCountsOfSql, {}, numbers, [&](const QVariantList& row) -> Status {
                auto it = sums.find(core::caseBlankKey(nullTextAt(row, 0)));
                // A row matching no requested key is ignored. An order that has already failed
                // keeps its error and takes no more rows.
                if (it == sums.end() || !*it) return {};
                // A bad row fails only its own order. Returning an empty Status lets queryInChunks
                // go on with the other rows.
                if (auto st = addCounts(**it, row, 1); !st) *it = core::fail(st.error());
                return {};
            });
        for (const QString& no : numbers) {
            // A failed statement gives every order of the chunk its error, even orders whose rows
            // had already been summed.
            if (!read) {
                out.push_back(core::fail(read.error()));
            } else {
                // Looked up with the same key, so out gets one entry per input number, in input
                // order, duplicates included.
                out.push_back(sums.value(core::caseBlankKey(no)));
            }
        }
    }
    return out;
}

}  // namespace velmora::db

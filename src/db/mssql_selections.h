#pragma once
// A legacy order's photo choices and the shoot batches they were taken in.
//
// The legacy system packs the choices of one digital-product row into
// Ordv_SelectionFilm: segments separated by "|", a header segment
// "product?uid:photo?photo?..." opening the choices of one product, and
// segments without a header continuing the photo list of the last one. A
// segment holding the marker "*003F003F007C007C*" ends at the marker, and so
// does the product it belongs to: continuations after it are dropped until
// the next header.

#include "db/pool.h"

#include <QStringList>

#include <vector>

namespace velmora::db {

struct ProductSelection {
    QString ProductName;  // trimmed
    QString UID;          // order-line product uid, trimmed, possibly empty
    QStringList Photos;   // file names in text order, duplicates kept
};

struct SelectionCounts {
    int AlbumCount = 0;
    int NegativeCount = 0;
};

// One name per shooting of the order, in vice-number order, duplicates kept,
// texts unchanged; shootings without a name are left out.
Result<QStringList> ListShootBatches(Pool& pool, const QString& orderNo);

// The choices of every digital-product row of the order, concatenated in the
// order the rows arrive; a row without a selection text gives none.
Result<std::vector<ProductSelection>> ListSelections(Pool& pool, const QString& orderNo);

// Reads what it can of one selection text and skips the rest; never fails.
std::vector<ProductSelection> parseSelectionFilm(const QString& text);

// The non-empty, trimmed names of a "?"-separated photo list.
QStringList splitPhotos(const QString& list);

// Album and negative counts (base plus add-pick quantities) summed over the
// order's digital-product rows; 0 and 0 when it has none.
Result<SelectionCounts> SumSelectionCounts(Pool& pool, const QString& orderNo);

// The same for each of `orderNos` (in list order), one statement per IN list
// of numbers, matched as the server compares them. A statement that fails
// fails the orders of its list; a row that cannot be read, its order.
std::vector<Result<SelectionCounts>> SumSelectionCountsOf(Pool& pool, const QStringList& orderNos);

}  // namespace velmora::db

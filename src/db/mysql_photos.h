#pragma once
// Records in Tavik the photos an import added and the customer's selections
// among them, skipping what an earlier run of the same import wrote.

#include "db/pool.h"
#include "model/photo_rows.h"

#include <vector>

namespace velmora::db {

using model::OrderPhotoRow;
using model::OrderPhotoSelectionRow;

struct InsertRowsCounts {
    int PhotosInserted = 0;
    int PhotosSkipped = 0;
    int SelectionsInserted = 0;
    int SelectionsSkipped = 0;
};

// A photo row of a line as InsertRowsTx finds it: by (round, file name).
struct StoredLinePhoto {
    int ShootRound = 0;
    QString FileName;
    QString OriginalPath;  // "" when NULL
    QString MD5;           // "" when NULL
};

// Every photo row of the line, by id: where two share a key, the first is the
// one InsertRowsTx finds (the key's index lists them by id).
Result<std::vector<StoredLinePhoto>> ListLinePhotos(Pool& pool, qint64 orderLineID);

// A selection of a line with the round and file name of its photo.
struct StoredLineSelection {
    QString ProductUID;
    int ShootRound = 0;
    QString FileName;
};

// Every selection of the line whose photo is there, by id.
Result<std::vector<StoredLineSelection>> ListLineSelections(Pool& pool, qint64 orderLineID);

// One transaction. A photo is known by (line, file name, round); a selection
// by (line, photo, product uid). A selection's PhotoID that names a photo row
// of this call is replaced, in `selections` itself, by the id that photo has
// in the database. `counts` is filled as far as the work went, also when an
// error (after which nothing of the call remains) is returned.
Status InsertRowsTx(Pool& pool, const std::vector<OrderPhotoRow>& photos,
                    std::vector<OrderPhotoSelectionRow>& selections, InsertRowsCounts& counts);

}  // namespace velmora::db

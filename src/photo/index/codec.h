#pragma once
// The bytes of "photos.json" and back.
//
// A load keeps each record as the span of the file's bytes it occupies, with
// only what a merge compares (its photo id and its key) read out: an index
// holds hundreds of thousands of records, and a save writes them back by
// copying those bytes, so records stay exactly as the photo server wrote them
// and only the records an import adds are encoded.

#include "core/error.h"
#include "model/photo_meta.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::photo::photosjson {

// One record of an index, as a load found it.
struct IndexEntry {
    size_t offset = 0;  // of its first byte in the file: "{", or "n" of a null record
    size_t length = 0;
    // UTF-8, unescaped; views into ScannedIndex::keys.
    std::string_view photoId;
    std::string_view orderLineId;
    std::string_view fileName;
    int shootRound = 0;
    // The next record follows after exactly ",\n  ", as a save writes them.
    bool nextInLayout = false;
};

// The key texts of an index, in blocks that never move: the entries view
// them while more are added.
class KeyTexts {
public:
    std::string_view keep(std::string_view text);

private:
    std::deque<std::string> blocks_;
};

struct ScannedIndex {
    std::vector<IndexEntry> entries;
    KeyTexts keys;
};

// Puts up to `room` more bytes of the file at `into`; gives how many, 0 at
// its end, -1 when reading failed.
using ReadMore = std::function<qint64(char* into, size_t room)>;

// Bytes of the file held at a time while scanning: a window this size is
// read into again and again, which costs less than mapping or holding the
// whole file (a large index is read at the speed of copying it).
inline constexpr size_t kScanWindowBytes = size_t(256) << 10;

// Checks the whole JSON array (null: no records) as decodeRecord would read
// each record, and reads out the keys, reading the file piece by piece; a
// record larger than the window widens it. `sizeHint` is the file's size.
// The errors of a damaged file are those of decodeRecord, with the record's
// number, or name the byte offset of a syntax fault, so that a damaged file
// can be mended by hand. When `read` fails the scan fails too, and the
// caller gives its own error.
core::Result<ScannedIndex> scanPhotos(const ReadMore& read, size_t sizeHint,
                                      size_t windowBytes = kScanWindowBytes);

// One record from its bytes as scanPhotos found them ("null" is an empty
// record). Keys match the fields whatever their letter case; other members
// are kept in PhotoMeta::Extra; a value of the wrong JSON type is an error.
core::Result<model::PhotoMeta> decodeRecord(std::string_view bytes);

// A record in the layout the server reads: braces indented by two blanks
// (the first by the caller), members one per line by four, no final comma.
void appendRecord(std::string& out, const model::PhotoMeta& p);

}  // namespace velmora::photo::photosjson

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

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::photo::photosjson {

// One record of an index, as a load found it.
struct IndexEntry {
    size_t offset = 0;  // of its first byte in the file: "{", or "n" of a null record
    size_t length = 0;
    // UTF-8, unescaped; views into the file's bytes or into ScannedIndex::unescaped.
    std::string_view photoId;
    std::string_view orderLineId;
    std::string_view fileName;
    int shootRound = 0;
    // The next record follows after exactly ",\n  ", as a save writes them.
    bool nextInLayout = false;
};

struct ScannedIndex {
    std::vector<IndexEntry> entries;
    std::deque<std::string> unescaped;  // the key texts that held escapes
};

// Checks the whole JSON array (null: no records) as decodeRecord would read
// each record, and reads out the keys. The errors of a damaged file are those
// of decodeRecord, with the record's number, or name the byte offset of a
// syntax fault, so that a damaged file can be mended by hand.
core::Result<ScannedIndex> scanPhotos(std::string_view bytes);

// One record from its bytes as scanPhotos found them ("null" is an empty
// record). Keys match the fields whatever their letter case; other members
// are kept in PhotoMeta::Extra; a value of the wrong JSON type is an error.
core::Result<model::PhotoMeta> decodeRecord(std::string_view bytes);

// A record in the layout the server reads: braces indented by two blanks
// (the first by the caller), members one per line by four, no final comma.
void appendRecord(std::string& out, const model::PhotoMeta& p);

}  // namespace velmora::photo::photosjson

#pragma once
// Which shooting round each photo of an import belongs to.
//
// The scanner numbers an order's round folders by their position, so a folder
// that sorts before the others (a re-shoot added to an imported order) shifts
// every later one. A re-run therefore recognises the photos it imported before
// by what they are, not by their number: an index record of the order line
// with the same local path, else a stored row or index record of the line with
// the same file name and content digest. Recognised photos keep the round
// (and so the key, records, ids and rows) they were imported under, a round
// folder keeps the number its recognised photos hold, and only when that
// layout no longer follows the positions do the new folders get numbers above
// every number the line has used, so they never meet an old photo's key.
// Where nothing moved every round keeps its position, as on a first import.

#include "model/photo_scan.h"

#include <QString>

#include <map>
#include <vector>

namespace velmora::photo::importer {

// The round whose originals each selected round's trios are matched with, by
// the selections round's number: the originals round of the same order and
// round folder names, else the only originals round of that round folder
// name, else the one at the same position (roots laid out alike).
std::map<int, int> selectedRounds(const model::ScanResult& original,
                                  const model::ScanResult& selected);

// A photo of the import (round by position) or one the line already has
// (round as imported; a stored row has no local path).
struct RoundPhoto {
    int Round = 0;
    QString FileName;
    QString MD5;
    QString LocalPath;
};

struct RoundNumbers {
    std::vector<int> PhotoRounds;  // the round of each photo of the import
    std::vector<bool> Recognised;  // imported before
    std::map<int, int> Rounds;     // position → the number of that round's other photos
};

RoundNumbers numberRounds(const std::vector<RoundPhoto>& photos,
                          const std::vector<RoundPhoto>& stored,
                          const std::vector<RoundPhoto>& indexed);

}  // namespace velmora::photo::importer

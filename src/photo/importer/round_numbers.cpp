#include "photo/importer/round_numbers.h"

#include "core/fspath.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace velmora::photo::importer {

namespace {

// A photo the line has: its round and file name, as InsertRowsTx and the
// index merge key it.
using Key = std::pair<int, QString>;

// The order folder's name and the round folder's; empty when unknown.
std::pair<QString, QString> folderNames(const QString& folder) {
    if (folder.isEmpty()) return {};
    const std::filesystem::path p = core::toPath(folder);
    return {core::pathString(p.parent_path().filename()), core::pathString(p.filename())};
}

}  // namespace

std::map<int, int> selectedRounds(const model::ScanResult& original,
                                  const model::ScanResult& selected) {
    std::map<std::pair<QString, QString>, int> byFolders;
    std::map<QString, std::vector<int>> byRoundFolder;
    for (const auto& [round, rs] : original.Rounds) {
        const auto names = folderNames(rs.Folder);
        if (names.second.isEmpty()) continue;
        byFolders.try_emplace(names, round);
        byRoundFolder[names.second].push_back(round);
    }
    std::map<int, int> out;
    for (const auto& [round, rs] : selected.Rounds) {
        const auto names = folderNames(rs.Folder);
        int to = round;
        if (const auto it = byFolders.find(names); it != byFolders.end()) {
            to = it->second;
        } else if (const auto same = byRoundFolder.find(names.second);
                   same != byRoundFolder.end() && same->second.size() == 1) {
            to = same->second.front();
        }
        out.emplace(round, to);
    }
    return out;
}

RoundNumbers numberRounds(const std::vector<RoundPhoto>& photos,
                          const std::vector<RoundPhoto>& stored,
                          const std::vector<RoundPhoto>& indexed) {
    // What the line has, by key: the digests its rows and records name, and
    // the local paths of its records.
    std::map<Key, QSet<QString>> known;
    std::map<QString, Key> byPath;
    for (const std::vector<RoundPhoto>* list : {&stored, &indexed}) {
        for (const RoundPhoto& k : *list) {
            QSet<QString>& digests = known[{k.Round, k.FileName}];
            if (!k.MD5.isEmpty()) digests.insert(k.MD5);
            if (!k.LocalPath.isEmpty()) byPath.try_emplace(k.LocalPath, Key{k.Round, k.FileName});
        }
    }
    // Name and digest → keys, lowest round first.
    std::map<std::pair<QString, QString>, std::vector<Key>> byContent;
    for (const auto& [key, digests] : known)
        for (const QString& md5 : digests) byContent[{key.second, md5}].push_back(key);

    std::set<Key> claimed;
    std::vector<std::optional<Key>> recognised(photos.size());
    for (size_t i = 0; i < photos.size(); ++i) {
        const auto it = byPath.find(photos[i].LocalPath);
        if (photos[i].LocalPath.isEmpty() || it == byPath.end() || claimed.contains(it->second))
            continue;
        recognised[i] = it->second;
        claimed.insert(it->second);
    }
    for (size_t i = 0; i < photos.size(); ++i) {
        if (recognised[i] || photos[i].MD5.isEmpty()) continue;
        const auto it = byContent.find({photos[i].FileName, photos[i].MD5});
        if (it == byContent.end()) continue;
        for (const Key& key : it->second) {
            if (claimed.contains(key)) continue;
            recognised[i] = key;
            claimed.insert(key);
            break;
        }
    }

    bool moved = false;
    std::map<int, std::map<int, int>> votes;  // position → known round → photos
    std::set<int> positions;
    for (size_t i = 0; i < photos.size(); ++i) {
        positions.insert(photos[i].Round);
        if (!recognised[i]) continue;
        ++votes[photos[i].Round][recognised[i]->first];
        moved = moved || recognised[i]->first != photos[i].Round;
    }
    RoundNumbers out;
    std::set<int> taken;
    for (const int position : positions) {
        const auto v = votes.find(position);
        if (v == votes.end()) continue;
        std::optional<std::pair<int, int>> best;  // round, photos
        for (const auto& [round, n] : v->second) {
            if (!taken.contains(round) && (!best || n > best->second)) best = {round, n};
        }
        if (!best) continue;
        out.Rounds[position] = best->first;
        taken.insert(best->first);
    }
    int next = 1;
    for (const auto& [key, digests] : known) next = std::max(next, key.first + 1);
    if (!taken.empty()) next = std::max(next, *taken.rbegin() + 1);
    for (const int position : positions) {
        if (out.Rounds.contains(position)) continue;
        if (!moved && !taken.contains(position)) {
            out.Rounds[position] = position;
        } else {
            out.Rounds[position] = next++;
        }
    }
    out.PhotoRounds.reserve(photos.size());
    out.Recognised.reserve(photos.size());
    for (size_t i = 0; i < photos.size(); ++i) {
        out.PhotoRounds.push_back(recognised[i] ? recognised[i]->first
                                                : out.Rounds.at(photos[i].Round));
        out.Recognised.push_back(recognised[i].has_value());
    }
    return out;
}

}  // namespace velmora::photo::importer

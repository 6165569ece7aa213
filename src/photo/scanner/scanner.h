#pragma once
// Reads the photo folders of one order and pairs, round by round, the three
// files of each photo. It only reads.
//
// A root holds order folders (a name of "ET" and digits, anything after the
// digits being free, so a re-shoot folder joins its order); an order folder
// holds one folder per shooting round; a round folder holds "Original_*"
// images at its top, "Preview/Preview_*" and "Small/Small_*" below it, paired
// by the digits that end the name.
//
// Every scan runs on a thread of its own under a time-out, because the roots
// are often network drives that stop answering: the caller gets a time-out
// error and the stuck thread is left to finish (or hang) on its own.

#include "core/error.h"
#include "model/photo_scan.h"
#include "platform/dirlist.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::photo::scanner {

using model::PhotoTrio;
using model::RoundScan;
using model::ScanResult;

inline constexpr std::chrono::milliseconds ScanTimeout = std::chrono::seconds(60);

// Compiled once at start and never destroyed: a scan abandoned after its
// time-out may still be matching while the program exits. `\d` is ASCII and
// the end is the end of the text (a name ending in "\n" matches nothing).
extern const QRegularExpression& orderNoRe;   // a folder name in a root
extern const QRegularExpression& originalRe;  // paths relative to the round folder, "/"-separated
extern const QRegularExpression& previewRe;
extern const QRegularExpression& smallRe;

// Both roots of an order, with MD5 and pixel size of every original.
core::Result<ScanResult> ScanOrderDir(const QString& root, const QString& targetOrderNo,
                                      const QStringList& batchNames,
                                      std::chrono::milliseconds timeout = ScanTimeout);

// Given order folders of one order, merged in the given order; a folder that
// cannot be read is left out, so only the time-out is an error.
core::Result<ScanResult> ScanOrderDirsAt(const QStringList& orderDirs, const QString& targetOrderNo,
                                         const QStringList& batchNames, bool digest,
                                         std::chrono::milliseconds timeout = ScanTimeout);

// A folder's entries in byte order of their names.
core::Result<std::vector<platform::DirEntry>> ReadDirTimeout(const QString& dir,
                                                             std::chrono::milliseconds timeout);

// "ET" and the digits that follow, or empty when `dirName` is no order folder.
QString ParseOrderNo(const QString& dirName);

// The building blocks, for the tests.

core::Result<ScanResult> scanOrderDir(const QString& root, const QString& targetOrderNo,
                                      const QStringList& batchNames, bool digest);
core::Result<ScanResult> scanOrderDirAt(const std::filesystem::path& orderDir,
                                        const QString& orderNo, const QStringList& batchNames,
                                        bool digest);
// The round's trios and notes, whether or not it found any original.
RoundScan scanRound(const std::filesystem::path& roundDir, int round, bool digest);
// Renumbers the source's rounds after the target's highest.
void mergeScanResult(ScanResult& target, const ScanResult& source);

// Runs `scan` on a thread of its own and waits at most `timeout`.
core::Result<ScanResult> withScanTimeout(std::chrono::milliseconds timeout,
                                         std::function<core::Result<ScanResult>()> scan);
// Guard threads that have not finished yet, abandoned ones included.
int runningScanWorkers();

// 32 lower-case hex digits; empty when the file cannot be read to its end.
QString md5File(const std::filesystem::path& file);
// From the JPEG frame header; {0, 0} when there is none before the image data.
std::pair<int, int> jpegDims(const std::filesystem::path& file);
// "Original_IMG_0012.jpg" names the photo "IMG_0012.jpg"; "Original_0012.jpg"
// keeps its whole name, the digits alone naming no photo.
QString originalFileName(const QString& baseName);

}  // namespace velmora::photo::scanner

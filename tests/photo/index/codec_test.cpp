#include "photo/index/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::photo::photosjson {
namespace {

// What a scan found, as text, so that two scans compare in one assertion.
std::string outcome(const core::Result<ScannedIndex>& scanned) {
    if (!scanned) return "error: " + scanned.error().text().toStdString();
    std::string out;
    for (const IndexEntry& e : scanned->entries) {
        out += std::to_string(e.offset) + "+" + std::to_string(e.length) + " " +
               std::string(e.photoId) + "|" + std::string(e.orderLineId) + "|" +
               std::to_string(e.shootRound) + "|" + std::string(e.fileName) +
               (e.nextInLayout ? " next" : "") + "\n";
    }
    return out;
}

// Scans `bytes` through a window of `window` bytes, the reader giving at most
// `perRead` bytes a call, as a pipe or a slow disk may.
core::Result<ScannedIndex> scanThrough(const std::string& bytes, size_t window, size_t perRead) {
    size_t at = 0;
    return scanPhotos(
        [&](char* into, size_t room) {
            const size_t n = std::min({room, perRead, bytes.size() - at});
            std::copy_n(bytes.data() + at, n, into);
            at += n;
            return qint64(n);
        },
        bytes.size(), window);
}

const std::string serverLayout =
    "\xef\xbb\xbf[\n  {\n    \"photoId\": \"p1\",\n    \"orderLineId\": \"L1\",\n"
    "    \"shootRound\": 2,\n    \"fileName\": \"A\\u0026B \\ud83d\\ude00.jpg\",\n"
    "    \"originalPath\": \"D:\\\\客户原片\\\\第2次\\\\A.jpg\",\n    \"fileSize\": 123456789\n  "
    "},\n"
    "  null,\n  {\"photoId\":\"p3\",\"server\":{\"tags\":[1,2.5e3,\"x\\\"y\",true,null]},"
    "\"fileName\":\"IMG_0003.jpg\",\"orderLineId\":\"L1\",\"shootRound\":-1}  ,\n\t{}\n]\n";

TEST(IndexScanTest, ReadsTheSameThroughAnyWindowAsWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* want;  // the whole scan begins so
    } cases[] = {
        {"server layout and foreign records", serverLayout, "7+199 p1|L1|2|A&B 😀.jpg next\n"},
        {"empty array", " [ ]\n", ""},
        {"null", "\n null \n", ""},
        {"blanks only", " \n\t ", "error: 第 4 字节处内容意外结束"},
        {"not an array", R"({"photoId": "a"})", "error: 内容不是数组（是对象）"},
        {"cut short", serverLayout.substr(0, 200), "error: 第 200 字节处内容意外结束"},
        {"syntax fault in the second record", R"([{"photoId": "a"}, {"photoId": "b",}])",
         "error: 第 35 字节处有意外的字符"},
        {"type fault", R"([{}, {"shootRound": "1"}])",
         "error: 第 2 条记录的 shootRound 不应是字符串"},
        {"record not an object", R"([{}, 12345678])", "error: 第 2 条记录不是对象"},
        {"trailing text", "[{}] \n  x", "error: 第 8 字节处有意外的字符"},
        {"lone surrogate at the end of a name", R"([{"fileName": "a\ud83d"}])",
         "1+23 ||0|a\xef\xbf\xbd\n"},
    };
    for (const Case& c : cases) {
        const std::string whole = outcome(scanThrough(c.bytes, c.bytes.size() + 1, c.bytes.size()));
        EXPECT_TRUE(whole.starts_with(c.want)) << c.name << ":\n" << whole;
        for (size_t window : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(8), size_t(13),
                              size_t(31), size_t(64), size_t(100), size_t(250)}) {
            for (size_t perRead : {size_t(1), size_t(7), c.bytes.size()}) {
                EXPECT_EQ(outcome(scanThrough(c.bytes, window, perRead)), whole)
                    << c.name << ", window " << window << ", reads of " << perRead;
            }
        }
    }
}

TEST(IndexScanTest, EveryRecordAndItsKeysAreFound) {
    const core::Result<ScannedIndex> scanned = scanThrough(serverLayout, 16, 16);
    ASSERT_TRUE(scanned) << scanned.error().text().toStdString();
    ASSERT_EQ(scanned->entries.size(), 4u);
    const IndexEntry& third = scanned->entries[2];
    EXPECT_EQ(serverLayout.substr(third.offset, third.length).front(), '{');
    EXPECT_EQ(serverLayout.substr(third.offset, third.length).back(), '}');
    EXPECT_EQ(std::string(third.photoId) + "|" + std::string(third.fileName) + "|" +
                  std::to_string(third.shootRound),
              "p3|IMG_0003.jpg|-1");
    EXPECT_EQ(serverLayout.substr(scanned->entries[1].offset, 4), "null");
    // Only a separator written as a save writes it joins records into one range.
    EXPECT_TRUE(scanned->entries[0].nextInLayout);
    EXPECT_TRUE(scanned->entries[1].nextInLayout);
    EXPECT_FALSE(scanned->entries[2].nextInLayout);  // "  ,\n\t"
}

TEST(IndexScanTest, AFailedReadFailsTheScan) {
    int calls = 0;
    const auto scanned = scanPhotos(
        [&](char* into, size_t room) -> qint64 {
            if (++calls > 1) return -1;
            const std::string first = "[{\"photoId\": \"a\"}, ";
            const size_t n = std::min(room, first.size());
            std::copy_n(first.data(), n, into);
            return qint64(n);
        },
        1000, 64);
    EXPECT_FALSE(scanned);
}

}  // namespace
}  // namespace velmora::photo::photosjson

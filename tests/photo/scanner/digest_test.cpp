#include "photo/scanner/scanner.h"

#include "phototree.h"

#include "core/fspath.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <random>

namespace velmora::photo::scanner {
namespace {

using testing::jpegHeader;
using testing::PhotoTree;

TEST(Md5FileTest, SameAsMd5sum) {
    PhotoTree tree;
    std::mt19937 rng(7);                             // the same bytes on every system and compiler
    std::string bytes(3 * (1 << 20) + 12345, '\0');  // more than one read, not a whole one
    for (char& c : bytes) c = char(rng());
    const auto big = tree.file("big.jpg", bytes);
    const auto empty = tree.file("empty.jpg", "");
    // What md5sum and openssl gave for these bytes; Windows has neither.
    const QString want = QStringLiteral("8f7517f0bb1b77353531d713dd965c70");

#ifndef _WIN32
    QProcess md5sum;
    md5sum.start("md5sum", {core::pathString(big)});
    ASSERT_TRUE(md5sum.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(md5sum.readAllStandardOutput()).section(' ', 0, 0), want);
#endif
    EXPECT_EQ(md5File(big), want);
    EXPECT_EQ(md5File(empty), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5File(tree.root() / "gone.jpg"), "");
    EXPECT_EQ(md5File(tree.folder("dir.jpg")), "");
}

TEST(JpegDimsTest, FrameHeaderOrNothing) {
    const std::string good = jpegHeader(4000, 3000);
    struct Case {
        const char* name;
        std::string bytes;
        std::pair<int, int> want;
    } cases[] = {
        {"baseline", good, {4000, 3000}},
        {"camera EXIF before the frame header", jpegHeader(6000, 4000, 60000), {6000, 4000}},
        {"progressive", jpegHeader(800, 1200, 0, 0xc2), {800, 1200}},
        {"fill bytes before a marker", "\xff\xd8\xff\xff\xff" + good.substr(3), {4000, 3000}},
        {"frame header cut short", good.substr(0, good.find("\xff\xc0") + 9), {0, 0}},
        {"segment running past the end",
         std::string("\xff\xd8\xff\xe1\x40\x00", 6) + "Exif",
         {0, 0}},
        {"segment length below two", std::string("\xff\xd8\xff\xe0\x00\x01", 6) + good, {0, 0}},
        {"image data before any frame header", "\xff\xd8\xff\xda\x00\x02", {0, 0}},
        {"lossless frame, not a photo format", jpegHeader(10, 10, 0, 0xc3), {0, 0}},
        {"PNG named .jpg", "\x89PNG\r\n\x1a\n" + std::string(100, '\0'), {0, 0}},
        {"empty", "", {0, 0}},
    };
    for (const Case& c : cases) {
        PhotoTree tree;
        EXPECT_EQ(jpegDims(tree.file("a.jpg", c.bytes)), c.want) << c.name;
    }
    PhotoTree tree;
    EXPECT_EQ(jpegDims(tree.root() / "gone.jpg"), std::make_pair(0, 0));
}

}  // namespace
}  // namespace velmora::photo::scanner

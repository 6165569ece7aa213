// The legacy server's code pages as the stand-in and the door convert them,
// on Linux (iconv) and on Windows (the system's tables) alike; the rows
// marked so pin where docs/legacy-standin.md says the two differ.
#include "support/codepage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace {

namespace codepage = velmora::testing::codepage;
using velmora::testing::tds::CodePage;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct EncodeCase {
    const char* name;
    CodePage cp;
    QString text;
    QByteArray bytes;  // of the converted start
    qsizetype read;    // UTF-16 units
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, ConvertsTheStartTheCodePageHolds) {
    const EncodeCase& c = GetParam();
    QByteArray out("x");  // appended to, never replaced
    EXPECT_EQ(codepage::encode(c.text, c.cp, out), c.read);
    EXPECT_EQ(out, "x" + c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeTest,
    ::testing::Values(
        EncodeCase{"Chinese", CodePage::CP936, QStringLiteral("A001 汉字编码"),
                   "A001 \xBA\xBA\xD7\xD6\xB1\xE0\xC2\xEB", 9},
        EncodeCase{"FullWidthAndPinyin", CodePage::CP936,
                   QStringLiteral("\uFF01\u3000\u00E9\u00B7"), "\xA3\xA1\xA1\xA1\xA8\xA6\xA1\xA4",
                   4},
        EncodeCase{"EuroInCp936", CodePage::CP936, QStringLiteral("\u20AC"), "\x80", 1},
        EncodeCase{"Cp1252Letters", CodePage::CP1252, QStringLiteral("café €ŒŠŸ·"),
                   "caf\xE9 \x80\x8C\x8A\x9F\xB7", 10},
        EncodeCase{"HangulLackedByCp936", CodePage::CP936, QStringLiteral("王한b"), "\xCD\xF5", 1},
        EncodeCase{"ChineseLackedByCp1252", CodePage::CP1252, QStringLiteral("ab汉cd"), "ab", 2},
        EncodeCase{"EmojiLacked", CodePage::CP936, QStringLiteral("a😀b"), "a", 1},
        EncodeCase{"LoneSurrogate", CodePage::CP936, QStringLiteral("a") + QChar(0xD800) + u'b',
                   "a", 1},
        // Windows would put 'A' for it without WC_NO_BEST_FIT_CHARS.
        EncodeCase{"LookAlikeIsNoMatch", CodePage::CP1252, QStringLiteral("\u0100"), "", 0},
        EncodeCase{"Empty", CodePage::CP936, QString(), "", 0},
        EncodeCase{"PrivateUseWindowsOnly", CodePage::CP936, QStringLiteral("\uE000"),
                   kWindows ? "\xAA\xA1" : "", kWindows ? 1 : 0},
        EncodeCase{"UndefinedCp1252ByteWindowsOnly", CodePage::CP1252, QStringLiteral("\u0081"),
                   kWindows ? "\x81" : "", kWindows ? 1 : 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
    const char* name;
    CodePage cp;
    QByteArray bytes;
    QString text;    // of the converted start
    qsizetype read;  // bytes
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsUpToTheFirstSequenceItCannot) {
    const DecodeCase& c = GetParam();
    QString out(QStringLiteral("x"));
    EXPECT_EQ(codepage::decode(c.bytes, c.cp, out), c.read);
    EXPECT_EQ(out, QStringLiteral("x") + c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeTest,
    ::testing::Values(
        DecodeCase{"Chinese", CodePage::CP936, "A001 \xBA\xBA\xD7\xD6\xB1\xE0\xC2\xEB",
                   QStringLiteral("A001 汉字编码"), 13},
        DecodeCase{"Cp1252Letters", CodePage::CP1252, "caf\xE9 \x80\x8C\x8A\x9F",
                   QStringLiteral("café €ŒŠŸ"), 9},
        DecodeCase{"LeadByteWithoutTrail", CodePage::CP936,
                   "a\x81\x30"
                   "b",
                   QStringLiteral("a"), 1},
        DecodeCase{"UnassignedPairWindowsOnly", CodePage::CP936, "\xBA\xBA\xA2\xA0",
                   kWindows ? QStringLiteral("汉\uE585") : QStringLiteral("汉"), kWindows ? 4 : 2},
        DecodeCase{"NoSuchByte", CodePage::CP936, "\xFF", QString(), 0},
        DecodeCase{"CutInTheMiddleOfACharacter", CodePage::CP936, "\xBA\xBA\xD7",
                   QStringLiteral("汉"), 2},
        DecodeCase{"Empty", CodePage::CP1252, "", QString(), 0},
        DecodeCase{"PrivateUseWindowsOnly", CodePage::CP936, "\xAA\xA1",
                   kWindows ? QStringLiteral("\uE000") : QString(), kWindows ? 2 : 0},
        DecodeCase{"UndefinedCp1252ByteWindowsOnly", CodePage::CP1252, "a\x81",
                   kWindows ? QStringLiteral("a\u0081") : QStringLiteral("a"), kWindows ? 2 : 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct HoldsCase {
    const char* name;
    char16_t ch;
    CodePage cp;
    bool held;
};
void PrintTo(const HoldsCase& c, std::ostream* os) {
    *os << c.name;
}

class HoldsTest : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(HoldsTest, TellsACharacterTheCodePageLacks) {
    const HoldsCase& c = GetParam();
    // The second answer is the one kept from the first.
    EXPECT_EQ(codepage::holds(c.ch, c.cp), c.held);
    EXPECT_EQ(codepage::holds(c.ch, c.cp), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, HoldsTest,
    ::testing::Values(HoldsCase{"AsciiInCp936", u'A', CodePage::CP936, true},
                      HoldsCase{"ChineseInCp936", u'汉', CodePage::CP936, true},
                      HoldsCase{"ChineseNotInCp1252", u'汉', CodePage::CP1252, false},
                      HoldsCase{"AccentInBoth", u'é', CodePage::CP1252, true},
                      HoldsCase{"PinyinInCp936", u'é', CodePage::CP936, true},
                      HoldsCase{"HangulNotInCp936", u'한', CodePage::CP936, false},
                      HoldsCase{"LookAlikeNotInCp1252", u'\u0100', CodePage::CP1252, false},
                      HoldsCase{"SurrogateNever", char16_t(0xD83D), CodePage::CP936, false},
                      HoldsCase{"PrivateUseWindowsOnly", u'\uE000', CodePage::CP936, kWindows},
                      HoldsCase{"UndefinedCp1252ByteWindowsOnly", u'\u0081', CodePage::CP1252,
                                kWindows}),
    [](const auto& info) { return std::string(info.param.name); });

// The door converts on every connection's thread at once: each thread gets
// its own answer, whatever the others convert.
TEST(CodePageThreadsTest, ThreadsConvertAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([t, &wrong] {
            const CodePage cp = t % 2 ? CodePage::CP936 : CodePage::CP1252;
            const QString text =
                cp == CodePage::CP936 ? QStringLiteral("汉字编码") : QStringLiteral("café");
            for (int i = 0; i < 2000; ++i) {
                QByteArray bytes;
                QString back;
                if (codepage::encode(text, cp, bytes) != text.size() ||
                    codepage::decode(bytes, cp, back) != bytes.size() || back != text) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace

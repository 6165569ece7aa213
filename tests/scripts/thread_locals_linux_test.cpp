// scripts/check-thread-locals, which scripts/test and the build run: every
// thread_local is followed by the static_assert that makes the compiler
// refuse a type with a destructor, which the Windows build would destroy
// from freed storage.
#include "support/files.h"
#include "support/tempdir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string err;
};

Outcome check(const fs::path& root) {
    QProcess p;
    p.start(QStringLiteral("bash"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/scripts/check-thread-locals"),
             QString::fromStdString(root.string())});
    Outcome r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "check-thread-locals did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString();
    return r;
}

struct Case {
    const char* name;
    const char* path;  // below the checked folder
    const char* source;
    const char* refusal;  // the whole error output; empty when it passes
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CheckThreadLocalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckThreadLocalsTest, RefusesAThreadLocalWithoutItsGuardNamingFileAndLine) {
    const Case& c = GetParam();
    const velmora::testing::TempDir root;
    fs::create_directories((root.path() / c.path).parent_path());
    velmora::testing::writeFile(root.path() / c.path, c.source);
    const Outcome r = check(root.path());
    EXPECT_EQ(r.err, c.refusal);
    EXPECT_EQ(r.code, *c.refusal ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CheckThreadLocalsTest,
    ::testing::Values(
        Case{"Guarded", "src/core/depth.cpp", R"src(#include <type_traits>
int enter() {
    thread_local int depth = 0;
    static_assert(std::is_trivially_destructible_v<decltype(depth)>);
    return ++depth;
}
)src",
             ""},
        Case{"Unguarded", "tests/support/cache.cpp", R"src(#include <string>
thread_local std::string last;
)src",
             "tests/support/cache.cpp:2: thread_local without "
             "static_assert(std::is_trivially_destructible_v<decltype(last)>) right after it\n"},
        Case{"GuardOfAnotherName", "demo/counts.cpp", R"src(thread_local int calls = 0;
static_assert(std::is_trivially_destructible_v<decltype(other)>);
)src",
             "demo/counts.cpp:1: thread_local without "
             "static_assert(std::is_trivially_destructible_v<decltype(calls)>) right after it\n"},
        Case{"GuardNotRightAfter", "bench/run.cpp", R"src(
thread_local int rounds = 0;
int other = 0;
static_assert(std::is_trivially_destructible_v<decltype(rounds)>);
)src",
             "bench/run.cpp:2: thread_local without "
             "static_assert(std::is_trivially_destructible_v<decltype(rounds)>) right after it\n"},
        Case{"LastLineOfAHeader", "src/db/keep.h", R"src(#pragma once
struct Keep {
    static thread_local int n;
};)src",
             "src/db/keep.h:3: thread_local without "
             "static_assert(std::is_trivially_destructible_v<decltype(n)>) right after it\n"},
        Case{"TwoNamesAtOnce", "src/core/two.cpp", R"src(thread_local int a, b;
static_assert(std::is_trivially_destructible_v<decltype(b)>);
)src",
             "src/core/two.cpp:1: thread_local declares no one plain name: one name per "
             "thread_local\n"},
        Case{"DeclarationsOverLinesArraysAndArguments", "tests/db/shapes.cpp", R"src(
thread_local std::array<int,
                        4>
    counts{};
static_assert(std::is_trivially_destructible_v<decltype(counts)>);
thread_local char buffer[64];

static_assert(std::is_trivially_destructible_v<decltype(buffer)>);
thread_local Span span(make(1), 2);  // the guard may follow a comment
// like this one
static_assert(std::is_trivially_destructible_v<decltype(span)>);
)src",
             ""},
        Case{"CommentsAndTextsDoNotCount", "src/app/words.cpp", R"src(// no thread_local here
/* nor thread_local
   here */
const char* a = "thread_local int x;";
const char* b = R"x(thread_local ")" int y;)x";
const char* c = R"(
thread_local int z;
)";
const long d = 1'000'000; const char e = '"'; const char f = '\'';
thread_local int real;
)src",
             "src/app/words.cpp:10: thread_local without "
             "static_assert(std::is_trivially_destructible_v<decltype(real)>) right after it\n"},
        Case{"OutsideTheCheckedFolders", "docs/example.cpp", R"src(thread_local int x;
)src",
             ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckThreadLocalsTreeTest, TheSourceTreePasses) {
    const Outcome r = check(VELMORA_SOURCE_DIR);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
}

// What the script asks for is what makes the compiler decide.
TEST(CheckThreadLocalsTreeTest, TheGuardRefusesATypeWithADestructor) {
    const velmora::testing::TempDir dir;
    auto compiles = [&](const std::string& type) {
        velmora::testing::writeFile(dir.path() / "t.cpp",
                                    "#include <memory>\n#include <string>\n#include <type_traits>\n"
                                    "void f() {\n    thread_local " +
                                        type +
                                        " v{};\n"
                                        "    static_assert(std::is_trivially_destructible_v<"
                                        "decltype(v)>);\n}\n");
        QProcess p;
        p.start(QStringLiteral(VELMORA_CXX_COMPILER),
                {QStringLiteral("-std=c++23"), QStringLiteral("-fsyntax-only"),
                 QString::fromStdString((dir.path() / "t.cpp").string())});
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    EXPECT_TRUE(compiles("int"));
    EXPECT_TRUE(compiles("const char*"));
    EXPECT_FALSE(compiles("std::string"));
    EXPECT_FALSE(compiles("std::unique_ptr<int>"));
}

}  // namespace

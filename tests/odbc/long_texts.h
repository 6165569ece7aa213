#pragma once
// Long nvarchar(max) values at growing lengths, for the benchmarks of the
// client's chunked read: bench_legacy_text (through the pool, beside the
// stand-in in process) and bench_odbc_text (the Qt-free client, on Linux and
// built for Windows under Wine, against `legacy_door --long-texts`). No Qt:
// the Windows build makes the same texts to check what it read.

#include "odbc/client_cases.h"

#include <array>
#include <cstddef>
#include <string>

namespace velmora::testing::longtexts {

inline constexpr std::array<size_t, 4> kLengths{10'000, 100'000, 1'000'000, 4'000'000};

// The text of row `id` (1 for the first length): Chinese and an emoji now
// and then, so that every chunk ends somewhere inside a character of two or
// four bytes.
inline std::u16string text(size_t id) {
    const std::u16string unit = u"婚纱照片选片😀abc";
    const size_t length = kLengths.at(id - 1);
    return clientcases::detail::repeated(unit, length / unit.size() + 1).substr(0, length);
}

// The table as LegacyStandIn::create takes it.
inline std::string fixture() {
    std::string sql = "CREATE TABLE tb_Long (ID integer PRIMARY KEY, Big nvarchar(max));\n";
    for (size_t id = 1; id <= kLengths.size(); ++id) {
        sql += "INSERT INTO tb_Long (ID, Big) VALUES (" + std::to_string(id) + ", " +
               clientcases::detail::sqlText(text(id)) + ");\n";
    }
    return sql;
}

}  // namespace velmora::testing::longtexts

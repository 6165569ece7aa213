// The legacy client alone (odbc::Connection: no Qt, no pool) reading one long
// nvarchar(max) value at growing lengths from the door whose port
// VELMORA_LEGACY_DOOR_PORT gives (`legacy_door --long-texts`). It builds for
// Linux and for Windows, so bench/text-compare reads the same door through
// unixODBC and through Wine's odbc32 in one run: the time per character must
// stay flat in both, or the chunked read is not linear.
//
//   bench_odbc_text [R]   R reads of each length, 5 when absent
//
// Prints one line per length: characters, the fastest read and the time per
// million characters, in milliseconds. Not a test: it fails only when a read
// failed or a text did not come whole.

#include "odbc/client.h"
#include "odbc/client_cases.h"
#include "odbc/long_texts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace velmora;
namespace cases = velmora::testing::clientcases;
namespace texts = velmora::testing::longtexts;

int fail(const std::string& what) {
    std::fprintf(stderr, "bench_odbc_text: %s\n", what.c_str());
    return 1;
}

int fail(const odbc::Diagnostic& d) {
    std::string text;
    for (char16_t c : d.text) text += c < 0x80 ? char(c) : '?';
    return fail(d.call + " [" + d.sqlState + "] " + text);
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reads <= 0) return fail("usage: bench_odbc_text [R > 0]");
    const char* port = std::getenv(cases::kPortVariable);
    if (!port) return fail(std::string(cases::kPortVariable) + " is not set");
    const std::u16string portText(port, port + std::char_traits<char>::length(port));

    auto conn =
        odbc::Connection::open(cases::connectionString(u"FreeTDS", u"127.0.0.1", portText), 5);
    if (!conn) return fail(conn.error());
    auto session = conn->statement();
    if (!session) return fail(session.error());
    // As every pool connection: the server cuts a large value at 4 KB otherwise.
    if (auto done = session->execDirect(u"SET TEXTSIZE 2147483647"); !done)
        return fail(done.error());
    auto select = conn->statement();
    if (!select) return fail(select.error());
    if (auto done = select->prepare(u"SELECT Big FROM tb_Long WHERE ID = ?"); !done)
        return fail(done.error());

    std::printf("%12s %12s %16s\n", "characters", "fastest ms", "ms per 1e6");
    std::vector<odbc::Value> row;
    for (size_t id = 1; id <= texts::kLengths.size(); ++id) {
        const std::u16string want = texts::text(id);
        double best = 1e9;
        for (int r = 0; r < reads; ++r) {
            const auto start = std::chrono::steady_clock::now();
            if (auto done = select->execute({std::int64_t(id)}); !done) return fail(done.error());
            auto got = select->fetch(row);
            if (!got) return fail(got.error());
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!*got) return fail("row " + std::to_string(id) + " is missing");
            const auto* text = std::get_if<std::u16string>(&row.at(0));
            if (!text || *text != want)
                return fail("the text of " + std::to_string(want.size()) + " units came cut");
            select->closeCursor();
            best = std::min(best, s);
        }
        std::printf("%12zu %12.3f %16.3f\n", want.size(), best * 1e3,
                    best * 1e9 / double(want.size()));
    }
    return 0;
}

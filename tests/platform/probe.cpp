// A second program for the platform tests, for what only another process can
// show: where it finds its own folder, and a writer stopped mid-replace.
//
//   platform_probe exefolder <out-file>
//       writes executableFolder() as UTF-8 to <out-file>; exit 2 without one.
//   platform_probe stop-before-replace <target> <text> [<temp-name>]
//       replaces <target> with <text> and stops dead (exit 3) once the
//       temporary file is on disk, before it takes the target's name.
//   platform_probe hold <file> <held-marker> <release-marker>   (Windows)
//       opens <file> as a virus scanner does (others may read, not delete or
//       rename), creates <held-marker>, and keeps it open until
//       <release-marker> exists (exit 0) or 30 seconds have passed (exit 4).

#include "platform/atomicfile.h"
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

// Windows hands main() its arguments in the ANSI code page, which loses
// Chinese; the wide command line keeps them.
std::vector<fs::path> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<fs::path> args;
#ifdef _WIN32
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 0; i < n; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> args = arguments(argc, argv);
    if (args.size() == 3 && args[1] == "exefolder") {
        const auto folder = velmora::platform::executableFolder();
        if (!folder) return 2;
        std::ofstream(args[2], std::ios::binary) << utf8(*folder);
        return 0;
    }
    if ((args.size() == 4 || args.size() == 5) && args[1] == "stop-before-replace") {
        velmora::platform::ReplaceOptions options;
        if (args.size() == 5) options.tempName = utf8(args[4]);
        options.beforeReplace = [] { std::_Exit(3); };
        auto written = velmora::platform::writeFileAtomic(
            args[2], utf8(args[3]), fs::perms::owner_read | fs::perms::owner_write, options);
        return written ? 0 : 1;
    }
#ifdef _WIN32
    if (args.size() == 5 && args[1] == "hold") {
        const HANDLE h = CreateFileW(args[2].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        std::ofstream(args[3]) << "held";
        int rc = 4;
        for (int waited = 0; waited < 30000; waited += 10) {
            if (fs::exists(args[4])) {
                rc = 0;
                break;
            }
            Sleep(10);
        }
        CloseHandle(h);
        return rc;
    }
#endif
    return 64;
}

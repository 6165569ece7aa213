#include "support/odbcinst.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <iterator>

namespace velmora::testing {

#ifdef _WIN32
namespace {

// The odbcinst.ini that support/wine-test gave this program (ODBCSYSINI, a
// host path, in the Windows form through Wine's own export), or none.
std::optional<std::filesystem::path> programsList() {
    const char* folder = std::getenv("ODBCSYSINI");
    using DosName = wchar_t* (*)(const char*);
    const auto dosName = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!folder || !dosName) return std::nullopt;
    wchar_t* name = dosName(folder);
    if (!name) return std::nullopt;
    const std::filesystem::path dir(name);
    HeapFree(GetProcessHeap(), 0, name);
    const char* file = std::getenv("ODBCINSTINI");
    const std::filesystem::path list = dir / (file ? file : "odbcinst.ini");
    if (!std::filesystem::is_regular_file(list)) return std::nullopt;
    return list;
}

}  // namespace
#endif

DriverList::DriverList(const std::string& ini) {
#ifdef _WIN32
    const std::optional<std::filesystem::path> list = programsList();
    if (!list) {
        ADD_FAILURE() << "no driver list of this program's own to change: under Wine a test "
                         "program runs through tests/support/wine-test (ctest starts it so), and "
                         "Windows' own odbc32 lists the drivers installed in the registry";
        return;
    }
    {
        std::ifstream old(*list, std::ios::binary);
        before_.assign(std::istreambuf_iterator<char>(old), {});
    }
    replaced_ = *list;
    std::ofstream(replaced_, std::ios::binary) << ini;
#else
    dir_.emplace();
    std::ofstream(dir_->path() / "odbcinst.ini") << ini;
    folder_.emplace("ODBCSYSINI", dir_->path().string());
    file_.emplace("ODBCINSTINI", "odbcinst.ini");
#endif
}

DriverList::~DriverList() {
    if (!replaced_.empty()) std::ofstream(replaced_, std::ios::binary) << before_;
}

}  // namespace velmora::testing

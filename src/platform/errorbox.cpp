#include "platform/errorbox.h"

#ifdef _WIN32
#include "platform/winutil.h"
#endif

namespace velmora::platform {

void showStartupError([[maybe_unused]] std::string_view title,
                      [[maybe_unused]] std::string_view text) {
#ifdef _WIN32
    // No owner: there is no window yet. In front, since nothing else of the
    // program is on screen to tell the operator why it did not open.
    MessageBoxW(nullptr, fromUtf8(text).c_str(), fromUtf8(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
#endif
}

}  // namespace velmora::platform

#include "core/jsonescape.h"

namespace velmora::core {

std::string escapeJSONMarkup(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        switch (c) {
            case '<':
                out += "\\u003c";
                continue;
            case '>':
                out += "\\u003e";
                continue;
            case '&':
                out += "\\u0026";
                continue;
            default:
                break;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
        if (c == '\xE2' && i + 2 < encoded.size() && encoded[i + 1] == '\x80' &&
            (encoded[i + 2] == '\xA8' || encoded[i + 2] == '\xA9')) {
            out += encoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace velmora::core

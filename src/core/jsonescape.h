#pragma once
// JSON texts this program writes escape "<", ">", "&" and the line and
// paragraph separators U+2028 and U+2029 as \u sequences, so that a value
// read back into a web page or a script can never close or break it. The rest
// of the text (non-ASCII included) stays as the encoder wrote it.

#include <string>
#include <string_view>

namespace velmora::core {

// `encoded` is a complete JSON text in UTF-8. Outside strings an encoder
// writes only ASCII punctuation, digits, letters and blanks, and inside a
// string these characters are never part of an escape, so a plain
// replacement is exact.
std::string escapeJSONMarkup(std::string_view encoded);

}  // namespace velmora::core

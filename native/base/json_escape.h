#pragma once
// JSON string literals written by hand, for the hot paths that build JSON text without a
// document (query results for the page, sync lines of the server).
#include <string>
#include <string_view>

namespace velmora {

// Appends `text` as a JSON string literal: '"' and '\\' escaped, \n \r \t by name, the other
// control characters as \u00XX, valid UTF-8 copied as it is, and every byte that is not part
// of a valid UTF-8 sequence replaced by U+FFFD, so that the result is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velmora

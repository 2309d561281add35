#pragma once
// Diagnostics on standard error, one line each, with a short prefix naming the origin
// ("[shell]", "[vault]", "[store]", "[sync]"). Secrets never go through here.
#include <string_view>

namespace velmora::log {

void info(std::string_view origin, std::string_view message);
void warn(std::string_view origin, std::string_view message);
void error(std::string_view origin, std::string_view message);

}  // namespace velmora::log

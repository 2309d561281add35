#pragma once
#include <string>

namespace velmora::shell {

// The text of page_bridge.js, compiled in at build time (generated source).
std::string page_bridge_source();

}  // namespace velmora::shell

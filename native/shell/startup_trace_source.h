#pragma once
#include <string>

namespace velmora::shell {

// The text of startup_trace.js, compiled in at build time (generated source).
std::string startup_trace_source();

}  // namespace velmora::shell

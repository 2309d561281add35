#pragma once
// Wall-clock helpers. Instants in rows are ISO 8601 UTC text with milliseconds.
//
// Every reading of the server's clock goes through one source, the system clock unless
// main() installs another before serving (tests move time with `--test-clock FILE`).
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace velmora::server {

std::int64_t now_seconds();
std::int64_t now_millis();
// 2026-01-31T09:05:00.000Z
std::string iso_from_millis(std::int64_t millis);
inline std::string now_iso() { return iso_from_millis(now_millis()); }

// Milliseconds since the epoch.
using ClockSource = std::function<std::int64_t()>;
// Replaces the clock (an empty source restores the system clock). Set before any other thread
// or request reads the clock; it is not synchronised.
void set_clock_source(ClockSource source);

// A clock that tests move by writing FILE, read again at every reading of the clock:
//   "N"          the clock stands at N milliseconds since the epoch;
//   "+N" / "-N"  the system clock moved by N milliseconds.
// A reading that finds the file unreadable or malformed keeps the last good setting (write
// the file by rename to avoid torn reads). Refuses a file that does not hold a setting now.
Status use_clock_file(const std::string& path);

}  // namespace velmora::server

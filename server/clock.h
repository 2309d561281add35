#pragma once
// Wall-clock helpers. Instants in rows are ISO 8601 UTC text with milliseconds.
#include <cstdint>
#include <string>

namespace velmora::server {

std::int64_t now_seconds();
std::int64_t now_millis();
// 2026-01-31T09:05:00.000Z
std::string iso_from_millis(std::int64_t millis);
inline std::string now_iso() { return iso_from_millis(now_millis()); }

}  // namespace velmora::server

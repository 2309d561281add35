/*
 * Answers readings of the server's time through one replaceable function and formats instants as
 * text. now_seconds() is derived from now_millis(), which calls the installed source or, when none
 * is set, the system clock. use_clock_file() installs a source that parses the file again at each
 * reading and falls back on the last setting that parsed. A fixed instant and a shift share one
 * ClockSetting, told apart by a leading sign.
 */
#include "server/clock.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace velmora::server {
namespace {

std::int64_t system_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ClockSource& source() {
  static ClockSource current;
  return current;
}

// What a clock file says: an instant, or a shift of the system clock.
struct ClockSetting {
  bool shift = false;
  std::int64_t millis = 0;

  std::int64_t now() const { return shift ? system_millis() + millis : millis; }
};

std::optional<ClockSetting> read_clock_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  ClockSetting setting;
  std::size_t start = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    setting.shift = true;
    start = text[0] == '+' ? 1 : 0;  // from_chars reads a minus sign but not a plus sign
  }
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  // Empty text and a lone "+" end here, before from_chars is asked to parse nothing.
  if (first == last) return std::nullopt;
  const auto [end, ec] = std::from_chars(first, last, setting.millis);
  // from_chars stops at the first character it can't use, so the end check is what rejects "12x"
  // and "1.5".
  if (ec != std::errc() || end != last) return std::nullopt;
  if (!setting.shift && setting.millis < 0) return std::nullopt;
  return setting;
}

}  // namespace

std::int64_t now_millis() {
  const auto& current = source();
  return current ? current() : system_millis();
}

std::int64_t now_seconds() {
  return now_millis() / 1000;
}

void set_clock_source(ClockSource next) { source() = std::move(next); }

Status use_clock_file(const std::string& path) {
  const auto first = read_clock_file(path);
  if (!first)
    return Error{"server.clock_file", "cannot read a clock setting (N, +N or -N milliseconds) from " + path};
  // Held by shared_ptr because std::function copies its target and atomics can't be copied; all
  // copies then update one setting.
  struct Last {
    std::atomic<bool> shift;
    std::atomic<std::int64_t> millis;
  };
  auto last = std::make_shared<Last>();
  last->shift = first->shift;
  last->millis = first->millis;
  set_clock_source([path, last] {
    if (const auto setting = read_clock_file(path)) {
      last->shift = setting->shift;
      last->millis = setting->millis;
      return setting->now();
    }
    return ClockSetting{last->shift.load(), last->millis.load()}.now();
  });
  return {};
}

std::string iso_from_millis(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  // Division truncates toward zero, so -1 ms gives second 0 and rest -1. Borrowing a second turns
  // that into 23:59:59.999 of the day before.
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rest));
  return buffer;
}

}  // namespace velmora::server

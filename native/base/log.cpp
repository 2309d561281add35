/*
 * Writes log messages to stderr, one line per call, as in "[db] warning: text"; the public
 * functions differ only in the level prefix they pass.
 */
#include "base/log.h"

#include <cstdio>
#include <mutex>

namespace velmora::log {
namespace {

std::mutex output_mutex;

void write(std::string_view level, std::string_view origin, std::string_view message) {
  std::lock_guard lock(output_mutex);
  // A string_view need not end in NUL, so each length is passed as a precision.
  std::fprintf(stderr, "[%.*s] %.*s%.*s\n", static_cast<int>(origin.size()), origin.data(),
               static_cast<int>(level.size()), level.data(), static_cast<int>(message.size()),
               message.data());
}

}  // namespace

void info(std::string_view origin, std::string_view message) { write("", origin, message); }
void warn(std::string_view origin, std::string_view message) { write("warning: ", origin, message); }
void error(std::string_view origin, std::string_view message) { write("error: ", origin, message); }

}  // namespace velmora::log

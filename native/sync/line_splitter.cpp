/*
 * Cuts incoming chunks at each newline and hands the lines to the callback, holding an unfinished
 * tail in pending_ until a later feed() or finish() completes it. Once too_long_ is set, both
 * refuse all input until reset().
 */
#include "sync/line_splitter.h"

namespace velmora::sync {

namespace {
bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }
}  // namespace

bool LineSplitter::deliver(std::string_view line, const Callback& callback) {
  // A skipped line counts as "go on", since the callback had no chance to ask for a stop.
  if (blank(line)) return true;
  return callback(line);
}

bool LineSplitter::feed(std::string_view bytes, const Callback& callback) {
  if (too_long_) return false;
  while (!bytes.empty()) {
    auto newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      if (pending_.size() + bytes.size() > max_line_bytes_) {
        too_long_ = true;
        return false;
      }
      pending_.append(bytes);
      return true;
    }
    bool go_on;
    if (pending_.empty()) {
      // The common case with large reads: the line lies whole inside the chunk, no copy.
      go_on = deliver(bytes.substr(0, newline), callback);
    } else {
      if (pending_.size() + newline > max_line_bytes_) {
        too_long_ = true;
        return false;
      }
      pending_.append(bytes.substr(0, newline));
      // Moved out before the callback runs, so pending_ is already empty for the next line;
      // clear() is needed because a moved-from string has unspecified content.
      std::string line = std::move(pending_);
      pending_.clear();
      go_on = deliver(line, callback);
    }
    bytes.remove_prefix(newline + 1);
    if (!go_on) {
      pending_.clear();
      return false;
    }
  }
  return true;
}

bool LineSplitter::finish(const Callback& callback) {
  if (too_long_) return false;
  std::string line = std::move(pending_);
  pending_.clear();
  return deliver(line, callback);
}

}  // namespace velmora::sync

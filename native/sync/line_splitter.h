#pragma once
// Cuts a byte stream into NDJSON lines, whatever the chunk boundaries: bytes may arrive whole,
// one at a time or in random pieces, and the same lines come out. Blank lines are skipped;
// a last line without its newline is delivered by finish().
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::sync {

class LineSplitter {
 public:
  // Return false from the callback to stop: the rest is dropped (the stream is given up) and
  // feed() returns false.
  using Callback = std::function<bool(std::string_view line)>;

  explicit LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  // False when the callback asked to stop or a line grew beyond the limit (too_long() tells).
  bool feed(std::string_view bytes, const Callback& callback);
  bool finish(const Callback& callback);
  void reset() {
    pending_.clear();
    too_long_ = false;
  }
  bool too_long() const { return too_long_; }
  std::size_t buffered() const { return pending_.size(); }

 private:
  bool deliver(std::string_view line, const Callback& callback);

  std::size_t max_line_bytes_;
  std::string pending_;
  bool too_long_ = false;
};

}  // namespace velmora::sync

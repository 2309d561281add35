#pragma once
// Lines of the sync stream, as the service sends them, and their strict parser.
//
// One line is one JSON object with exactly one key naming its kind. Kinds this client does not
// know are returned as UnknownLine (services may add kinds); a known kind whose body does not
// have the expected shape is a protocol error (sync.protocol), never a partial value.
//
// OpIds are base-10 signed 64-bit integers written as JSON strings; a JSON number in their place
// is refused. Checksums are JSON numbers taken modulo 2^32: unsigned 0..2^32-1, negative int32
// (−1 ≡ 0xffffffff) and integral floats are accepted; fractions and values outside those ranges
// are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/result.h"

namespace velmora::sync {

using store::Error;
using store::Result;
using store::Status;

using OpId = std::int64_t;
inline constexpr OpId kMaxOpId = INT64_MAX;

// Wrapping 32-bit sum, as the service computes bucket checksums.
struct Checksum {
  std::uint32_t value = 0;
  Checksum& operator+=(Checksum other) {
    value += other.value;  // unsigned: wraps modulo 2^32
    return *this;
  }
  Checksum& operator-=(Checksum other) {
    value -= other.value;
    return *this;
  }
  friend Checksum operator+(Checksum a, Checksum b) { return a += b; }
  friend bool operator==(Checksum a, Checksum b) = default;
  std::string hex() const;  // "0x0000abcd"
};

inline constexpr std::int32_t kDefaultPriority = 3;

struct BucketChecksum {
  std::string bucket;
  Checksum checksum;
  std::optional<std::int64_t> count;  // ops in the bucket; only for download progress
  std::int32_t priority = kDefaultPriority;
};

struct Checkpoint {
  OpId last_op_id = 0;
  std::optional<OpId> write_checkpoint;
  std::vector<BucketChecksum> buckets;
};

struct CheckpointDiff {
  OpId last_op_id = 0;
  std::optional<OpId> write_checkpoint;
  std::vector<BucketChecksum> updated_buckets;
  std::vector<std::string> removed_buckets;
};

enum class OpType { put, remove, move, clear };

struct OplogEntry {
  OpId op_id = 0;
  OpType op = OpType::put;
  std::string object_type;            // PUT and REMOVE
  std::string object_id;              // PUT and REMOVE
  std::optional<std::string> subkey;  // absent or null: none
  std::optional<std::string> data;    // PUT: the row as JSON object text; null/absent: no row
  Checksum checksum;
};

struct DataLine {
  std::string bucket;
  std::vector<OplogEntry> data;
};

struct CheckpointComplete {
  std::optional<OpId> last_op_id;
};

struct PartialCheckpointComplete {
  OpId last_op_id = 0;
  std::int32_t priority = 0;
};

struct TokenExpiresIn {
  std::int64_t seconds = 0;
};

struct UnknownLine {
  std::string kind;
};

using Line = std::variant<Checkpoint, CheckpointDiff, DataLine, CheckpointComplete, PartialCheckpointComplete,
                          TokenExpiresIn, UnknownLine>;

// Longest line accepted; a longer one is a protocol error (the stream is not buffered without end).
inline constexpr std::size_t kMaxLineBytes = 64u << 20;

// Parses one line (surrounding whitespace allowed). Errors: sync.protocol, with a short reason.
Result<Line> parse_line(std::string_view text);

// Pieces of the parser, for tests and for the request body.
Result<OpId> parse_op_id_text(std::string_view text);
std::string op_id_text(OpId id);
const char* line_kind(const Line& line);

}  // namespace velmora::sync

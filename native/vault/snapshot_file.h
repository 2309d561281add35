#pragma once
// The bytes of a snapshot file: encoding and decoding with the snapshot key. The format and
// its invariants are described at the top of snapshot_file.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "vault/result.h"
#include "vault/secure_memory.h"

namespace velmora::vault {

// One client's store: record key → value bytes.
using Store = std::map<std::string, SecureBytes, std::less<>>;

struct SnapshotContents {
  std::map<std::string, Store, std::less<>> clients;
  bool operator==(const SnapshotContents&) const = default;
};

struct SnapshotLayout {
  static constexpr char kMagic[8] = {'V', 'L', 'M', 'V', 'A', 'U', 'L', 'T'};
  static constexpr std::uint16_t kFormatVersion = 1;
  static constexpr std::uint16_t kKeyDerivationId = 1;
  static constexpr std::size_t kMagicOffset = 0;
  static constexpr std::size_t kVersionOffset = 8;
  static constexpr std::size_t kKeyDerivationOffset = 10;
  static constexpr std::size_t kBodyLengthOffset = 12;
  static constexpr std::size_t kKeyCheckOffset = 16;
  static constexpr std::size_t kKeyCheckBytes = 16;
  static constexpr std::size_t kNonceOffset = 32;
  static constexpr std::size_t kNonceBytes = 24;
  static constexpr std::size_t kHeaderBytes = 56;
  static constexpr std::size_t kTagBytes = 16;
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;
};

Result<std::vector<std::uint8_t>> encode_snapshot(const SnapshotContents& contents, const GuardedKey& key);
Result<SnapshotContents> decode_snapshot(std::span<const std::uint8_t> file, const GuardedKey& key);

// Seals an already serialised body (invariant 5) into a complete file. encode_snapshot uses
// it; tests use it to build files whose seal verifies but whose body is malformed.
Result<std::vector<std::uint8_t>> seal_body(std::span<const std::uint8_t> body, const GuardedKey& key);

}  // namespace velmora::vault

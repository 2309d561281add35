#pragma once
// The snapshot key: Argon2id (RFC 9106), version 0x13, 10000 KiB, 10 passes, 2 lanes,
// 32 bytes of output, no secret key and no associated data, computed by libargon2.
// These parameters and the build's pass phrase and salt decide whether existing snapshot
// files can be opened: none of them may ever change.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/result.h"
#include "vault/secure_memory.h"

namespace velmora::vault {

struct KeyDerivationParameters {
  static constexpr std::uint32_t kVersion = 0x13;
  static constexpr std::uint32_t kMemoryKiB = 10000;
  static constexpr std::uint32_t kPasses = 10;
  static constexpr std::uint32_t kLanes = 2;
  static constexpr std::size_t kOutputBytes = GuardedKey::kSize;
};

// libargon2's allocator hook (argon2_context::allocate_cbk): returns 0 and sets *memory on
// success. Null means libargon2's own allocator. Tests pass one that fails to reach the
// out-of-memory path through the real library.
using ArgonAllocate = int (*)(std::uint8_t** memory, std::size_t bytes);
using ArgonFree = void (*)(std::uint8_t* memory, std::size_t bytes);

struct ArgonAllocator {
  ArgonAllocate allocate = nullptr;
  ArgonFree release = nullptr;
};

// Derives the key straight into guarded memory. Fails with "vault.kdf_failed" and libargon2's
// own error text; with the fixed parameters that can only mean memory ran out.
Result<GuardedKey> derive_key(std::string_view passphrase, std::string_view salt, ArgonAllocator allocator = {});

}  // namespace velmora::vault

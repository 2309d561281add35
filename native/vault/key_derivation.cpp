/*
 * Computes an Argon2id hash of the pass phrase and salt directly into a GuardedKey, with no other
 * buffer for the result here. The costs and the output length come from KeyDerivationParameters,
 * and changing them changes the key derived from the same input. The key is handed out only after
 * the library reports success.
 */
#include "vault/key_derivation.h"

#include <argon2.h>

#include <limits>
#include <new>
#include <optional>
#include <string>

namespace velmora::vault {

Result<GuardedKey> derive_key(std::string_view passphrase, std::string_view salt, ArgonAllocator allocator) {
  // The context holds lengths in 32 bits: without this test, 4294967297 bytes would be cast to 1
  // and the rest ignored.
  if (passphrase.size() > std::numeric_limits<std::uint32_t>::max() ||
      salt.size() > std::numeric_limits<std::uint32_t>::max())
    return vault_error("vault.kdf_failed", "pass phrase or salt too long");
  std::optional<GuardedKey> key;
  try {
    key.emplace();
  } catch (const std::bad_alloc&) {
    return vault_error("vault.kdf_failed", "guarded memory for the key could not be allocated");
  }
  int status;
  {
    // The block ends this Writing before the key is moved out below.
    GuardedKey::Writing out(*key);
    argon2_context context{};
    context.out = out.data();
    context.outlen = KeyDerivationParameters::kOutputBytes;
    // libargon2 only reads the password and salt (the clear-password flag is not set).
    context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
    context.pwdlen = static_cast<std::uint32_t>(passphrase.size());
    context.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.data()));
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = nullptr;
    context.secretlen = 0;
    context.ad = nullptr;
    context.adlen = 0;
    context.t_cost = KeyDerivationParameters::kPasses;
    context.m_cost = KeyDerivationParameters::kMemoryKiB;
    context.lanes = KeyDerivationParameters::kLanes;
    // The lane count affects the result; the thread count only affects how the lanes are worked
    // through.
    context.threads = KeyDerivationParameters::kLanes;
    context.version = KeyDerivationParameters::kVersion;
    context.allocate_cbk = allocator.allocate;
    context.free_cbk = allocator.release;
    // libargon2 wipes its work area before freeing it (its internal default).
    context.flags = ARGON2_DEFAULT_FLAGS;
    status = argon2_ctx(&context, Argon2_id);
  }
  if (status != ARGON2_OK)
    return vault_error("vault.kdf_failed", std::string("Argon2id: ") + argon2_error_message(status));
  return std::move(*key);
}

}  // namespace velmora::vault

#pragma once
// Sync tokens: compact JWTs signed with HS256 and carrying a `kid`, so that a PowerSync
// service configured with the same key and audience accepts them as well.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::server {

struct SigningKey {
  std::string kid;
  std::string secret;  // raw bytes; never logged
  std::string audience;
};

struct SyncClaims {
  std::string user_id;          // `sub`
  std::string organization_id;  // `parameters.organizationId`
  std::int64_t issued_at = 0;   // `iat`, seconds since the epoch
  std::int64_t expires_at = 0;  // `exp`
};

enum class TokenError {
  Malformed,        // not three base64url parts of JSON objects
  WrongAlgorithm,   // anything but HS256
  UnknownKey,       // missing `kid` or another key's
  BadSignature,
  WrongAudience,
  Expired,
  NotYetValid,      // `iat` in the future
  LifetimeTooLong,  // `exp - iat` above a day
  MissingClaim,     // `sub`, `iat`, `exp` or the workspace parameter
};

std::string_view describe(TokenError error);

// Lifetimes above this are refused, as a PowerSync service does by default.
inline constexpr std::int64_t kMaxTokenLifetimeSeconds = 24 * 3600;

std::string sign_sync_token(const SigningKey& key, const SyncClaims& claims);
std::variant<SyncClaims, TokenError> verify_sync_token(const SigningKey& key, std::string_view token,
                                                       std::int64_t now);

}  // namespace velmora::server

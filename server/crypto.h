#pragma once
// Randomness, hashing, password hashing and encodings used by accounts and tokens.
// Call init_crypto() once before anything else here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

void init_crypto();

std::string random_bytes(std::size_t count);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);
std::string hex_encode(std::string_view bytes);
std::string sha256(std::string_view bytes);  // 32 raw bytes
std::string hmac_sha256(std::string_view key, std::string_view message);  // 32 raw bytes
bool constant_time_equal(std::string_view a, std::string_view b);
// A random UUID version 4 in canonical lower-case form.
std::string uuid_v4();

// Argon2id with the parameters recorded inside the encoded text ($argon2id$v=19$m=…).
struct PasswordCost {
  std::uint32_t time_cost = 2;
  std::uint32_t memory_kib = 19 * 1024;
  std::uint32_t lanes = 1;
};
std::string hash_password(std::string_view password, const PasswordCost& cost = {});
bool verify_password(const std::string& encoded, std::string_view password);

}  // namespace velmora::server

/*
 * Wraps libsodium and argon2 in functions that take and return std::string, which serves here as a
 * plain byte buffer. Random bytes feed the UUIDs and the password salts, and hex_encode() gives a
 * UUID its digits. Output buffers are sized before each library call and then cut to the length
 * really used. Only init_crypto() and hash_password() throw; decoding and verifying report bad
 * input through their return value.
 */
#include "server/crypto.h"

#include <argon2.h>
#include <sodium.h>

#include <stdexcept>

namespace velmora::server {

void init_crypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // Four characters carry three bytes, so this is an upper bound; the 3 spare bytes cover the
  // rounding.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding can stop early and still return 0, so end must also have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string hex_encode(std::string_view bytes) {
  // libsodium writes a terminating NUL, hence the extra byte that pop_back() removes.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.pop_back();
  return out;
}

std::string sha256(std::string_view bytes) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  // The state is derived from the key, so it is wiped before the stack memory is reused.
  sodium_memzero(&state, sizeof state);
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The sizes are compared first because sodium_memcmp() reads the same count from both; only the
  // contents are compared in constant time.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string uuid_v4() {
  std::string bytes = random_bytes(16);
  // The high half of byte 6 becomes the version, so 0xff turns into 0x4f; byte 8 ends up in 0x80
  // to 0xbf, the variant.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = hex_encode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string hash_password(std::string_view password, const PasswordCost& cost) {
  const std::string salt = random_bytes(16);
  constexpr std::size_t kHashLength = 32;
  const std::size_t encoded_length =
      argon2_encodedlen(cost.time_cost, cost.memory_kib, cost.lanes, salt.size(), kHashLength, Argon2_id);
  std::string encoded(encoded_length, '\0');
  const int rc = argon2id_hash_encoded(cost.time_cost, cost.memory_kib, cost.lanes, password.data(), password.size(),
                                       salt.data(), salt.size(), kHashLength, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2id: ") + argon2_error_message(rc));
  // Drops the terminating NUL and any unused tail, so the stored text holds no zero bytes.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(const std::string& encoded, std::string_view password) {
  // Cost and salt are read from the encoded text, so old hashes still verify after the
  // PasswordCost defaults change. Malformed text gives false, like a wrong password.
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

}  // namespace velmora::server

// Snapshot file format, version 1. Tests cite these invariants by number.
//
//  1. A snapshot file is a 56-byte header followed by the sealed body, and nothing else:
//       offset  size   field
//       0       8      magic "VLMVAULT"
//       8       2      format version, little-endian: 1
//       10      2      key derivation id, little-endian: 1 = Argon2id v0x13, 10000 KiB, 10 passes,
//                      2 lanes, 32 bytes (key_derivation.h)
//       12      4      body length P, little-endian, P <= 64 MiB
//       16      16     key check: BLAKE2b-128 keyed with the snapshot key over "velmora vault key check"
//       32      24     nonce, fresh random bytes for every save
//       56      P+16   XChaCha20-Poly1305 (libsodium, IETF construction) of the body, tag last
//  2. The file size is exactly 56 + P + 16. A shorter file is "vault.truncated", a longer one or
//     an oversized P "vault.bad_length"; both are refused before any decryption.
//  3. The whole header, bytes 0..56, is the associated data of the seal: a changed bit anywhere in
//     the header or the body makes decoding fail. Magic, version and key derivation id are checked
//     first ("vault.not_a_snapshot", "vault.unsupported_version", "vault.unsupported_kdf").
//  4. The key check tells a key that does not fit ("vault.wrong_key": another pass phrase or salt)
//     from a file altered after it was sealed ("vault.corrupt"). It reveals nothing an attacker
//     holding the file could not learn by trying keys against the seal itself.
//  5. The body (plaintext) is, with every length a little-endian u32:
//       client count, then per client in strictly ascending byte order of names:
//         name length, name bytes, record count, then per record in strictly ascending key order:
//           key length, key bytes, value length, value bytes
//     and is consumed exactly. A body that breaks this is "vault.corrupt" even when the seal
//     verified, so one canonical byte string stands for one set of contents.
//  6. The key is readable only inside encode_snapshot/decode_snapshot; decrypted bodies live in
//     wiped buffers (secure_memory.h).
//  7. A snapshot reaches the disk only through write_file_atomically (atomic_file.h): the old file
//     stays byte-identical until a complete, synced new file replaces it by rename.
#include "vault/snapshot_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <optional>
#include <string_view>

namespace velmora::vault {
namespace {

using L = SnapshotLayout;
constexpr std::string_view kKeyCheckMessage = "velmora vault key check";

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
std::uint32_t get_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void append_u32(SecureBytes& out, std::size_t v) {
  std::uint8_t bytes[4];
  put_u32(bytes, static_cast<std::uint32_t>(v));
  out.insert(out.end(), bytes, bytes + 4);
}
void append_bytes(SecureBytes& out, const void* data, std::size_t size) {
  auto p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void compute_key_check(const GuardedKey& key, std::uint8_t* out) {
  GuardedKey::Reading k(key);
  crypto_generichash(out, L::kKeyCheckBytes, reinterpret_cast<const unsigned char*>(kKeyCheckMessage.data()),
                     kKeyCheckMessage.size(), k.data(), GuardedKey::kSize);
}

// Bounds-checked reader over the decrypted body (invariant 5).
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> body) : body_(body) {}
  bool u32(std::uint32_t& v) {
    if (body_.size() - at_ < 4) return false;
    v = get_u32(body_.data() + at_);
    at_ += 4;
    return true;
  }
  bool text(std::string& s) {
    std::uint32_t n;
    if (!u32(n) || body_.size() - at_ < n) return false;
    s.assign(reinterpret_cast<const char*>(body_.data() + at_), n);
    at_ += n;
    return true;
  }
  bool bytes(SecureBytes& b) {
    std::uint32_t n;
    if (!u32(n) || body_.size() - at_ < n) return false;
    b.assign(body_.data() + at_, body_.data() + at_ + n);
    at_ += n;
    return true;
  }
  bool at_end() const { return at_ == body_.size(); }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
};

std::optional<SnapshotContents> parse_body(std::span<const std::uint8_t> body) {
  BodyReader in(body);
  SnapshotContents contents;
  std::uint32_t client_count;
  if (!in.u32(client_count)) return std::nullopt;
  for (std::uint32_t c = 0; c < client_count; ++c) {
    std::string name;
    std::uint32_t record_count;
    if (!in.text(name) || !in.u32(record_count)) return std::nullopt;
    if (!contents.clients.empty() && !(contents.clients.rbegin()->first < name)) return std::nullopt;
    Store& store = contents.clients[name];
    for (std::uint32_t r = 0; r < record_count; ++r) {
      std::string key;
      SecureBytes value;
      if (!in.text(key) || !in.bytes(value)) return std::nullopt;
      if (!store.empty() && !(store.rbegin()->first < key)) return std::nullopt;
      store.emplace(std::move(key), std::move(value));
    }
  }
  if (!in.at_end()) return std::nullopt;
  return contents;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_snapshot(const SnapshotContents& contents, const GuardedKey& key) {
  ensure_sodium();
  SecureBytes body;
  append_u32(body, contents.clients.size());
  for (const auto& [name, store] : contents.clients) {
    append_u32(body, name.size());
    append_bytes(body, name.data(), name.size());
    append_u32(body, store.size());
    for (const auto& [record_key, value] : store) {
      append_u32(body, record_key.size());
      append_bytes(body, record_key.data(), record_key.size());
      append_u32(body, value.size());
      append_bytes(body, value.data(), value.size());
    }
  }
  return seal_body(body, key);
}

Result<std::vector<std::uint8_t>> seal_body(std::span<const std::uint8_t> body, const GuardedKey& key) {
  ensure_sodium();
  if (body.size() > L::kMaxBodyBytes)
    return vault_error("vault.too_large", "the snapshot body would hold " + std::to_string(body.size()) +
                                              " bytes, the limit is " + std::to_string(L::kMaxBodyBytes));

  std::vector<std::uint8_t> file(L::kHeaderBytes + body.size() + L::kTagBytes);
  std::memcpy(file.data() + L::kMagicOffset, L::kMagic, sizeof L::kMagic);
  put_u16(file.data() + L::kVersionOffset, L::kFormatVersion);
  put_u16(file.data() + L::kKeyDerivationOffset, L::kKeyDerivationId);
  put_u32(file.data() + L::kBodyLengthOffset, static_cast<std::uint32_t>(body.size()));
  compute_key_check(key, file.data() + L::kKeyCheckOffset);
  randombytes_buf(file.data() + L::kNonceOffset, L::kNonceBytes);

  unsigned long long sealed_size = 0;
  GuardedKey::Reading k(key);
  crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + L::kHeaderBytes, &sealed_size, body.data(), body.size(),
                                             file.data(), L::kHeaderBytes, nullptr,
                                             file.data() + L::kNonceOffset, k.data());
  file.resize(L::kHeaderBytes + sealed_size);
  return file;
}

Result<SnapshotContents> decode_snapshot(std::span<const std::uint8_t> file, const GuardedKey& key) {
  ensure_sodium();
  const std::size_t magic_seen = std::min(file.size(), sizeof L::kMagic);
  if (magic_seen > 0 && std::memcmp(file.data(), L::kMagic, magic_seen) != 0)
    return vault_error("vault.not_a_snapshot", "the file does not start with the snapshot magic");
  if (file.size() < L::kHeaderBytes + L::kTagBytes)
    return vault_error("vault.truncated", "the file holds " + std::to_string(file.size()) +
                                              " bytes, a snapshot has at least " +
                                              std::to_string(L::kHeaderBytes + L::kTagBytes));
  const std::uint16_t version = get_u16(file.data() + L::kVersionOffset);
  if (version != L::kFormatVersion)
    return vault_error("vault.unsupported_version", "format version " + std::to_string(version) +
                                                        ", this build reads version " +
                                                        std::to_string(L::kFormatVersion));
  const std::uint16_t kdf = get_u16(file.data() + L::kKeyDerivationOffset);
  if (kdf != L::kKeyDerivationId)
    return vault_error("vault.unsupported_kdf", "key derivation id " + std::to_string(kdf) +
                                                    ", this build uses " + std::to_string(L::kKeyDerivationId));
  const std::uint32_t body_length = get_u32(file.data() + L::kBodyLengthOffset);
  if (body_length > L::kMaxBodyBytes)
    return vault_error("vault.bad_length", "body length " + std::to_string(body_length) + " exceeds the limit");
  const std::size_t expected = L::kHeaderBytes + body_length + L::kTagBytes;
  if (file.size() != expected)
    return vault_error(file.size() < expected ? "vault.truncated" : "vault.bad_length",
                       "expected " + std::to_string(expected) + " bytes, the file holds " +
                           std::to_string(file.size()));

  std::uint8_t key_check[L::kKeyCheckBytes];
  compute_key_check(key, key_check);
  if (sodium_memcmp(key_check, file.data() + L::kKeyCheckOffset, L::kKeyCheckBytes) != 0)
    return vault_error("vault.wrong_key",
                       "the snapshot was sealed with another key (another pass phrase or salt)");

  SecureBytes body(body_length);
  unsigned long long opened_size = 0;
  int status;
  {
    GuardedKey::Reading k(key);
    status = crypto_aead_xchacha20poly1305_ietf_decrypt(body.data(), &opened_size, nullptr,
                                                        file.data() + L::kHeaderBytes, body_length + L::kTagBytes,
                                                        file.data(), L::kHeaderBytes,
                                                        file.data() + L::kNonceOffset, k.data());
  }
  if (status != 0 || opened_size != body_length)
    return vault_error("vault.corrupt", "the snapshot failed authentication: it was altered after it was saved");
  auto contents = parse_body(body);
  if (!contents) return vault_error("vault.corrupt", "the snapshot body is malformed");
  return std::move(*contents);
}

}  // namespace velmora::vault

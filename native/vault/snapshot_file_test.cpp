// Tests of the snapshot file format; numbers refer to the invariants in snapshot_file.cpp.
#include "vault/snapshot_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vault/key_derivation.h"
#include "vault/test_support.h"

namespace velmora::vault {
namespace {

using L = SnapshotLayout;
using testing::secure;

// Argon2id is slow by design, and the bit-flip test alone decodes thousands of times, so the key
// is derived once, on first use, and shared by the tests in this process.
const GuardedKey& test_key() {
  static const GuardedKey key = derive_key("snapshot test pass phrase", "snapshot test salt").value();
  return key;
}

SnapshotContents sample_contents() {
  SnapshotContents contents;
  SecureBytes every_byte;
  // All 256 byte values, so a zero byte or one above 0x7f that was treated as text would show up.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<std::uint8_t>(b));
  contents.clients["velmora"]["velmora.desktop.token"] = secure("tok_3f9a…токен");
  contents.clients["velmora"]["velmora.desktop.user"] = secure(R"({"id":"u1","name":"Анна"})");
  contents.clients["velmora"]["binary"] = every_byte;
  contents.clients["velmora"]["empty"] = SecureBytes{};
  contents.clients["other"];  // a client with no records survives too
  return contents;
}

TEST(SnapshotFile, ContentsComeBackExactlyAndEverySaveUsesAFreshNonce) {
  const SnapshotContents contents = sample_contents();
  auto first = encode_snapshot(contents, test_key());
  auto second = encode_snapshot(contents, test_key());
  ASSERT_TRUE(first && second);
  // Invariant 1: the header and the exact size.
  EXPECT_EQ(std::memcmp(first.value().data(), "VLMVAULT", 8), 0);
  // Only the nonce and what depends on it differ between two saves; no length does.
  EXPECT_EQ(first.value().size(), second.value().size());
  // Invariant 1: the nonce is new for every save, so equal contents give different files.
  EXPECT_NE(first.value(), second.value());
  for (const auto* file : {&first.value(), &second.value()}) {
    auto decoded = decode_snapshot(*file, test_key());
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded.value(), contents);
  }
  // The smallest snapshot: the body is just a client count of zero, so the file is 56 + 4 + 16 =
  // 76 bytes.
  auto empty = encode_snapshot(SnapshotContents{}, test_key());
  ASSERT_TRUE(empty);
  auto decoded_empty = decode_snapshot(empty.value(), test_key());
  ASSERT_TRUE(decoded_empty);
  EXPECT_TRUE(decoded_empty.value().clients.empty());
}

TEST(SnapshotFile, AKeyMadeFromAnotherPassPhraseOrSaltIsRefusedAsTheWrongKey) {
  auto file = encode_snapshot(sample_contents(), test_key());
  ASSERT_TRUE(file);
  // Each pair changes the case of one letter, in the pass phrase or in the salt. The file itself
  // is intact, so the key check is what refuses it, before any decryption.
  for (auto [passphrase, salt] : {std::pair{"snapshot test pass phrasE", "snapshot test salt"},
                                  std::pair{"snapshot test pass phrase", "snapshot test salT"}}) {
    auto other = derive_key(passphrase, salt);
    ASSERT_TRUE(other);
    auto decoded = decode_snapshot(file.value(), other.value());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, "vault.wrong_key") << passphrase << " / " << salt;  // invariant 4
  }
}

// Invariants 2 and 3: every damaged file is refused with the error of the part that was hit,
// and decoding never crashes or reads past the end (run under ASan/valgrind to be sure).
TEST(SnapshotFile, EveryTruncationAndEveryFlippedBitIsRefused) {
  auto sealed = encode_snapshot(sample_contents(), test_key());
  ASSERT_TRUE(sealed);
  const std::vector<std::uint8_t>& file = sealed.value();

  struct Region {
    const char* what;
    std::size_t begin, end;
    std::vector<std::string> codes;  // any of these is right for a bit flipped in the region
  };
  // Each region begins where the one before ends. The codes follow the order of checks in
  // decode_snapshot. For the body length, clearing a set bit makes the file too long
  // ("vault.bad_length"); setting a clear bit below bit 26 makes it too short ("vault.truncated");
  // setting bit 26 or higher passes the 64 MiB limit ("vault.bad_length"). A flipped key check
  // reads as a wrong key, because it is compared before the seal is opened.
  const Region regions[] = {
      {"magic", L::kMagicOffset, L::kVersionOffset, {"vault.not_a_snapshot"}},
      {"format version", L::kVersionOffset, L::kKeyDerivationOffset, {"vault.unsupported_version"}},
      {"key derivation id", L::kKeyDerivationOffset, L::kBodyLengthOffset, {"vault.unsupported_kdf"}},
      {"body length", L::kBodyLengthOffset, L::kKeyCheckOffset, {"vault.truncated", "vault.bad_length"}},
      {"key check", L::kKeyCheckOffset, L::kNonceOffset, {"vault.wrong_key"}},
      {"nonce", L::kNonceOffset, L::kHeaderBytes, {"vault.corrupt"}},
      {"sealed body and tag", L::kHeaderBytes, file.size(), {"vault.corrupt"}},
  };
  int refused = 0;
  for (const auto& region : regions) {
    for (std::size_t at = region.begin; at < region.end; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::vector<std::uint8_t> damaged = file;
        // XOR with a single bit always changes the byte, so no round tests an undamaged file.
        damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
        auto decoded = decode_snapshot(damaged, test_key());
        ASSERT_FALSE(decoded) << region.what << ": byte " << at << " bit " << bit << " was accepted";
        EXPECT_NE(std::find(region.codes.begin(), region.codes.end(), decoded.error().code), region.codes.end())
            << region.what << ": byte " << at << " bit " << bit << ": " << decoded.error().text();
        ++refused;
      }
    }
  }
  // A gap or an overlap between regions would change this count, so it proves that each bit of the
  // file was flipped once.
  EXPECT_EQ(refused, static_cast<int>(file.size() * 8));
  // Length 0 skips the magic comparison, and 1 to 7 compare only the bytes present. Up to 71 the
  // minimum size of 56 + 16 refuses the file; from 72 on, the exact size computed from the body
  // length does.
  for (std::size_t length = 0; length < file.size(); ++length) {
    auto decoded = decode_snapshot(std::span(file.data(), length), test_key());
    ASSERT_FALSE(decoded) << "truncated to " << length << " bytes was accepted";
    EXPECT_EQ(decoded.error().code, "vault.truncated") << length;
  }
  std::vector<std::uint8_t> longer = file;
  longer.push_back(0);
  auto decoded = decode_snapshot(longer, test_key());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().code, "vault.bad_length");
}

// Invariant 5: a body that verifies but does not follow the layout is still refused.
TEST(SnapshotFile, ABodyThatVerifiesButBreaksTheLayoutIsRefused) {
  // Little-endian, as get_u32 reads it: 100 becomes the bytes 64 00 00 00 in hex. The braces build
  // the string from a list of characters, so zero bytes are kept.
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // A length followed by its bytes, the form shared by names, keys and values: "k1" becomes 02 00
  // 00 00 and then the two letters.
  auto text = [&](std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())) + std::string(s); };
  struct Case {
    const char* why;
    std::string body;
  };
  // Each body breaks one rule of parse_body. With a count of 2 and one client, reading the second
  // name finds no bytes left. Repeated names and keys fail because the order must be strictly
  // ascending. The length 0xffffffff is compared with the bytes remaining, not added to the
  // position, so it cannot wrap around.
  const Case cases[] = {
      {"empty body", ""},
      {"client count larger than the clients", u32(2) + text("a") + u32(0)},
      {"name length past the end", u32(1) + u32(100) + "a"},
      {"clients out of order", u32(2) + text("b") + u32(0) + text("a") + u32(0)},
      {"the same client twice", u32(2) + text("a") + u32(0) + text("a") + u32(0)},
      {"records out of order", u32(1) + text("a") + u32(2) + text("k2") + text("v") + text("k1") + text("v")},
      {"the same record twice", u32(1) + text("a") + u32(2) + text("k") + text("v") + text("k") + text("v")},
      {"value length past the end", u32(1) + text("a") + u32(1) + text("k") + u32(0xffffffff)},
      {"a trailing byte", u32(0) + "x"},
  };
  for (const auto& c : cases) {
    // encode_snapshot walks sorted maps and cannot produce these bodies, so they are sealed
    // directly. The tag verifies, which leaves parse_body as the source of "vault.corrupt".
    auto file = seal_body(std::span(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size()), test_key());
    ASSERT_TRUE(file);
    auto decoded = decode_snapshot(file.value(), test_key());
    ASSERT_FALSE(decoded) << c.why;
    EXPECT_EQ(decoded.error().code, "vault.corrupt") << c.why;
  }
  // The well-formed counterpart of the cases above opens, so the refusals are about the layout.
  const std::string good = u32(2) + text("a") + u32(2) + text("k1") + text("v") + text("k2") + text("") +
                           text("b") + u32(0);
  auto file = seal_body(std::span(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()), test_key());
  ASSERT_TRUE(file);
  auto decoded = decode_snapshot(file.value(), test_key());
  ASSERT_TRUE(decoded) << decoded.error().text();
  // Client "b" has no records and still counts.
  EXPECT_EQ(decoded.value().clients.size(), 2u);
  EXPECT_EQ(decoded.value().clients["a"]["k1"], secure("v"));
}

}  // namespace
}  // namespace velmora::vault

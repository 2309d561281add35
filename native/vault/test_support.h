/*
 * Moves bytes between files, secret buffers and printable hex for the vault tests. Failures are
 * not reported: a file that cannot be opened reads as an empty vector, and a failed write goes
 * unnoticed.
 */
#pragma once
// Helpers shared by the vault tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support.h"
#include "vault/secure_memory.h"

namespace velmora::vault::testing {

using TemporaryDirectory = velmora::test_support::TempDir;

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline SecureBytes secure(std::string_view text) { return SecureBytes(text.begin(), text.end()); }

inline std::string hex(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, so 0xfb gives "fb".
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The key is readable only while the digits are made; the returned string is an ordinary copy that
// is not wiped.
inline std::string key_hex(const GuardedKey& key) {
  GuardedKey::Reading k(key);
  return hex(k.data(), GuardedKey::kSize);
}

}  // namespace velmora::vault::testing

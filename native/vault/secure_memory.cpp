/*
 * Wipes and compares secret bytes and keeps the key in libsodium's protected pages. A key at rest
 * has no access rights; Reading and Writing grant them in the constructor and withdraw them in the
 * destructor. Grants are not counted, so the first scope to end closes the key for the others on
 * it.
 */
#include "vault/secure_memory.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora::vault {

void ensure_sodium() {
  // Initialising a function-local static runs once, and other threads wait for it.
  static const bool started = [] {
    if (sodium_init() < 0) {
      std::fputs("vault: libsodium failed to start\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)started;
}

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

bool secure_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  ensure_sodium();
  // Size zero counts as equal without touching either pointer.
  return size == 0 || sodium_memcmp(a, b, size) == 0;
}

GuardedKey::GuardedKey() {
  ensure_sodium();
  bytes_ = static_cast<std::uint8_t*>(sodium_malloc(kSize));
  if (bytes_ == nullptr) throw std::bad_alloc();
  // Zeroing must come before the pages are closed.
  sodium_memzero(bytes_, kSize);
  sodium_mprotect_noaccess(bytes_);
}

GuardedKey::~GuardedKey() {
  // sodium_free wipes the region before unmapping it, whatever its protection.
  if (bytes_ != nullptr) sodium_free(bytes_);
}

// The moved-from key holds null, which the destructor skips; it must not be opened.
GuardedKey::GuardedKey(GuardedKey&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}

GuardedKey& GuardedKey::operator=(GuardedKey&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) sodium_free(bytes_);
    bytes_ = std::exchange(other.bytes_, nullptr);
  }
  return *this;
}

GuardedKey::Reading::Reading(const GuardedKey& key) : key_(key) { sodium_mprotect_readonly(key_.bytes_); }
GuardedKey::Reading::~Reading() { sodium_mprotect_noaccess(key_.bytes_); }

GuardedKey::Writing::Writing(GuardedKey& key) : key_(key) { sodium_mprotect_readwrite(key_.bytes_); }
GuardedKey::Writing::~Writing() { sodium_mprotect_noaccess(key_.bytes_); }

bool GuardedKey::same_as(const GuardedKey& other) const {
  Reading mine(*this);
  Reading theirs(other);
  return sodium_memcmp(mine.data(), theirs.data(), kSize) == 0;
}

}  // namespace velmora::vault

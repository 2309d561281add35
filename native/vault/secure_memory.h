#pragma once
// Memory that holds secrets: the snapshot key lives in libsodium's guarded allocation (guard
// pages, no access except while a seal or open call reads it, wiped on release); record
// values and decrypted bodies live in buffers that are wiped before they are given back.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace velmora::vault {

// Calls sodium_init() once; safe from any thread. Aborts when libsodium cannot start,
// since nothing in the vault can work without it.
void ensure_sodium();

void wipe(void* data, std::size_t size);

// Compares two buffers of `size` bytes in time that does not depend on where they differ.
bool secure_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes that may be secret: wiped when freed, including the old buffer on every growth.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The 32-byte snapshot key. Kept with no access rights between uses; `Reading` opens it
// read-only for the length of one scope.
class GuardedKey {
 public:
  static constexpr std::size_t kSize = 32;

  GuardedKey();  // allocates a zeroed key; throws std::bad_alloc when guarded memory runs out
  ~GuardedKey();
  GuardedKey(GuardedKey&& other) noexcept;
  GuardedKey& operator=(GuardedKey&& other) noexcept;
  GuardedKey(const GuardedKey&) = delete;
  GuardedKey& operator=(const GuardedKey&) = delete;

  class Reading {
   public:
    explicit Reading(const GuardedKey& key);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    const std::uint8_t* data() const { return key_.bytes_; }

   private:
    const GuardedKey& key_;
  };

  class Writing {
   public:
    explicit Writing(GuardedKey& key);
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    std::uint8_t* data() { return key_.bytes_; }

   private:
    GuardedKey& key_;
  };

  // Constant-time comparison.
  bool same_as(const GuardedKey& other) const;

 private:
  std::uint8_t* bytes_ = nullptr;
};

}  // namespace velmora::vault

#pragma once
// The open snapshots and their client stores. Not thread-safe: the facility calls it from
// one worker thread only.
//
// Every snapshot path must resolve (symbolic links followed) to a file inside the application
// data directory; any other path is refused with "vault.path_refused", since the page chooses
// the path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vault/atomic_file.h"
#include "vault/key_derivation.h"
#include "vault/result.h"
#include "vault/secure_memory.h"
#include "vault/snapshot_file.h"

namespace velmora::vault {

// The vault's name in messages.
inline constexpr std::string_view kVaultName = "vault";
// Printed when the key cannot be derived; the process stops right after.
inline constexpr std::string_view kKeyDerivationFailedMessage = "vault: не удалось захешировать пароль";

struct VaultOptions {
  std::filesystem::path data_dir;
  std::string salt;
  std::shared_ptr<FileOperations> files;  // null: the system's
  ArgonAllocator argon_allocator;         // null: libargon2's own
};

class Vault {
 public:
  explicit Vault(VaultOptions options);

  // Derives the key and opens the snapshot at `path`, or starts an empty one when no file
  // exists there (nothing is written until save_snapshot). Initialising a path that is already
  // open succeeds with the same key and keeps what is in memory; another key is refused.
  // A failed key derivation prints kKeyDerivationFailedMessage and stops the process.
  Status initialize(std::string_view path, std::string passphrase);

  // Derives the key of `passphrase` ahead of the initialize that will ask for it (the shell does
  // so at start, while the page loads); the next initialize given the same pass phrase uses it
  // instead of deriving again. One key is kept, until an initialize takes it or another is
  // prepared. A failed derivation keeps nothing: initialize then derives, and fails, itself.
  void prepare_key(std::string passphrase);

  Status load_client(std::string_view path, std::string_view client);  // "vault.no_client" when absent
  Status create_client(std::string_view path, std::string_view client);  // "vault.client_exists" when present
  Result<std::optional<SecureBytes>> get_record(std::string_view path, std::string_view client, std::string_view key);
  Status save_record(std::string_view path, std::string_view client, std::string_view key, SecureBytes value);
  Result<std::optional<SecureBytes>> remove_record(std::string_view path, std::string_view client,
                                                   std::string_view key);
  // Writes the snapshot file atomically. On failure the file on disk is unchanged and what is
  // in memory stays open and usable; a later save may succeed.
  Status save_snapshot(std::string_view path);

  Result<std::filesystem::path> resolve_snapshot_path(std::string_view path) const;

 private:
  struct OpenSnapshot {
    GuardedKey key;
    SnapshotContents contents;
  };
  Result<OpenSnapshot*> find_open(std::string_view path);
  Result<Store*> find_store(std::string_view path, std::string_view client);

  struct PreparedKey {
    SecureBytes passphrase;
    GuardedKey key;
  };
  // The prepared key when it was derived from `passphrase`, else a new derivation.
  Result<GuardedKey> key_for(std::string_view passphrase);

  VaultOptions options_;
  std::map<std::string, OpenSnapshot, std::less<>> open_;
  std::optional<PreparedKey> prepared_;
};

}  // namespace velmora::vault

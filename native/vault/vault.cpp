/*
 * Keeps decrypted snapshots in memory under their resolved paths and moves them to and from disk.
 * resolve_snapshot_path turns a path text into the map key, so different spellings of one file
 * reach the same entry. initialize must come before client, record and save calls on a path: it
 * obtains the key, decodes the file if there is one, and adds the entry that find_open and
 * find_store look up. Record changes touch memory alone; save_snapshot encodes the entry with the
 * key stored beside it.
 */
#include "vault/vault.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/log.h"

namespace velmora::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileBytes =
    SnapshotLayout::kHeaderBytes + SnapshotLayout::kMaxBodyBytes + SnapshotLayout::kTagBytes;

// Printed with an explicit length because a string_view need not end in a NUL. abort need not
// flush stdio buffers, hence the flush before it.
[[noreturn]] void stop_after_failed_derivation(const VaultError& error) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kKeyDerivationFailedMessage.size()),
               kKeyDerivationFailedMessage.data());
  log::error("vault", error.text());
  std::fflush(stderr);
  std::abort();
}

// A path such as "/data/app/" ends in an empty component that would match nothing in a path below
// it; dropping it gives "/data/app". The root "/" has no relative part and stays as it is.
fs::path without_trailing_separator(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Vault::Vault(VaultOptions options) : options_(std::move(options)) {
  // From here on options_.files is not null, so save_snapshot can dereference it.
  if (!options_.files) options_.files = std::make_shared<FileOperations>();
}

Result<fs::path> Vault::resolve_snapshot_path(std::string_view text) const {
  auto refused = [&](const std::string& why) {
    return vault_error("vault.path_refused", in_quotes(text) + " " + why);
  };
  if (text.empty()) return refused("is empty");
  // File system calls take C strings and would stop at the NUL, so the file opened would differ
  // from the text given.
  if (text.find('\0') != std::string_view::npos) return refused("contains a NUL character");
  const fs::path requested(text);
  if (!requested.is_absolute()) return refused("is not an absolute path");
  std::error_code error;
  // Resolved the same way as the request, so a data directory that is itself reached through a
  // link still matches.
  const fs::path base = without_trailing_separator(fs::weakly_canonical(options_.data_dir, error));
  if (error) return refused("cannot be checked: the data directory does not resolve: " + error.message());
  const fs::path resolved = fs::weakly_canonical(requested, error);
  if (error) return refused("does not resolve: " + error.message());
  if (!resolved.has_filename()) return refused("names a directory, not a file");
  // Compares whole components, not text: with base /data/app, the path /data/app-other/x already
  // differs at "app-other". Stopping at the end of base means the path lies in it; stopping at the
  // end of resolved as well means the path is the base itself.
  auto [in_base, in_resolved] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  if (in_base != base.end() || in_resolved == resolved.end())
    return refused("is not inside the application data directory");
  // weakly_canonical follows every link whose target exists; a link still present below the
  // data directory points at nothing yet, and opening through it could leave the directory later.
  fs::path prefix = base;
  // A component that does not exist yet is not a link, so the path of a new file passes.
  for (auto part = in_resolved; part != resolved.end(); ++part) {
    prefix /= *part;
    if (fs::is_symlink(fs::symlink_status(prefix, error))) return refused("goes through a dangling symbolic link");
  }
  return resolved;
}

Status Vault::initialize(std::string_view path, std::string passphrase) {
  // Declared before the first return, so the by-value copy is cleared on each way out of the
  // function by return.
  struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { wipe(text.data(), text.size()); }
  } wipe_passphrase{passphrase};

  // Checked before key_for, so a refused path costs no derivation and leaves a prepared key for
  // the next call.
  auto resolved = resolve_snapshot_path(path);
  if (!resolved) return resolved.error();
  auto derived = key_for(passphrase);
  if (!derived) stop_after_failed_derivation(derived.error());
  GuardedKey key = std::move(derived).value();

  const std::string name = resolved.value().string();
  // An open snapshot is not read from disk again, which would drop unsaved records; the key is
  // still obtained first because it has to be compared.
  if (auto open = open_.find(name); open != open_.end()) {
    if (!open->second.key.same_as(key))
      return vault_error("vault.wrong_key", in_quotes(name) + " is already open with another key");
    return success();
  }

  auto file = read_whole_file(resolved.value(), kMaxFileBytes);
  if (!file) return file.error();
  SnapshotContents contents;
  // A successful read without a value means there is no file; contents then stays empty.
  if (file.value()) {
    auto decoded = decode_snapshot(*file.value(), key);
    if (!decoded) return vault_error(decoded.error().code, in_quotes(name) + ": " + decoded.error().message);
    contents = std::move(decoded).value();
  }
  // Reached only after a successful decode, so a failed open leaves no entry that a later save
  // could write over the file.
  open_.emplace(name, OpenSnapshot{std::move(key), std::move(contents)});
  return success();
}

void Vault::prepare_key(std::string passphrase) {
  struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { wipe(text.data(), text.size()); }
  } wipe_passphrase{passphrase};

  prepared_.reset();
  auto derived = derive_key(passphrase, options_.salt, options_.argon_allocator);
  if (!derived) return;
  // key_for needs the pass phrase for its comparison, so it is copied here before wipe_passphrase
  // clears the string.
  prepared_.emplace(PreparedKey{SecureBytes(passphrase.begin(), passphrase.end()), std::move(derived).value()});
}

Result<GuardedKey> Vault::key_for(std::string_view passphrase) {
  if (prepared_) {
    // Taken out before the comparison, so a mismatch uses the key up too: prepared for "a" and
    // asked for "b", it is dropped, and a later "a" derives again.
    PreparedKey prepared = std::move(*prepared_);
    prepared_.reset();
    const SecureBytes& kept = prepared.passphrase;
    // secure_equal takes a single length, so the sizes must match first.
    if (kept.size() == passphrase.size() &&
        secure_equal(kept.data(), reinterpret_cast<const std::uint8_t*>(passphrase.data()), kept.size()))
      return std::move(prepared.key);
  }
  return derive_key(passphrase, options_.salt, options_.argon_allocator);
}

// The pointer stays valid while other snapshots are opened, since std::map does not move its
// elements on insertion.
Result<Vault::OpenSnapshot*> Vault::find_open(std::string_view path) {
  auto resolved = resolve_snapshot_path(path);
  if (!resolved) return resolved.error();
  auto open = open_.find(resolved.value().string());
  if (open == open_.end())
    return vault_error("vault.not_open", "no snapshot is open at " + in_quotes(path) + "; initialise it first");
  return &open->second;
}

Result<Store*> Vault::find_store(std::string_view path, std::string_view client) {
  auto snapshot = find_open(path);
  if (!snapshot) return snapshot.error();
  auto& clients = snapshot.value()->contents.clients;
  auto store = clients.find(client);
  if (store == clients.end())
    return vault_error("vault.no_client", "the snapshot holds no client " + in_quotes(client));
  return &store->second;
}

Status Vault::load_client(std::string_view path, std::string_view client) {
  auto store = find_store(path, client);
  if (!store) return store.error();
  return success();
}

Status Vault::create_client(std::string_view path, std::string_view client) {
  auto snapshot = find_open(path);
  if (!snapshot) return snapshot.error();
  // try_emplace leaves an existing store untouched, so a duplicate name loses no records.
  auto [at, created] = snapshot.value()->contents.clients.try_emplace(std::string(client));
  if (!created) return vault_error("vault.client_exists", "the snapshot already holds a client " + in_quotes(client));
  return success();
}

Result<std::optional<SecureBytes>> Vault::get_record(std::string_view path, std::string_view client,
                                                     std::string_view key) {
  auto store = find_store(path, client);
  if (!store) return store.error();
  auto record = store.value()->find(key);
  // An absent record is a success without a value, unlike an absent client; a stored empty value
  // comes back as an optional holding zero bytes.
  if (record == store.value()->end()) return std::optional<SecureBytes>{};
  return std::optional<SecureBytes>{record->second};
}

Status Vault::save_record(std::string_view path, std::string_view client, std::string_view key,
                          SecureBytes value) {
  auto store = find_store(path, client);
  if (!store) return store.error();
  Store& records = *store.value();
  if (auto record = records.find(key); record != records.end())
    record->second = std::move(value);
  else
    records.emplace(std::string(key), std::move(value));
  return success();
}

Result<std::optional<SecureBytes>> Vault::remove_record(std::string_view path, std::string_view client,
                                                        std::string_view key) {
  auto store = find_store(path, client);
  if (!store) return store.error();
  Store& records = *store.value();
  auto record = records.find(key);
  if (record == records.end()) return std::optional<SecureBytes>{};
  // Moved out first, because erase destroys the stored value.
  std::optional<SecureBytes> removed{std::move(record->second)};
  records.erase(record);
  return removed;
}

Status Vault::save_snapshot(std::string_view path) {
  auto resolved = resolve_snapshot_path(path);
  if (!resolved) return resolved.error();
  auto snapshot = find_open(path);
  if (!snapshot) return snapshot.error();
  // Encoded before the disk is touched, so a failure here creates no directory.
  auto bytes = encode_snapshot(snapshot.value()->contents, snapshot.value()->key);
  if (!bytes) return bytes.error();
  std::error_code error;
  fs::create_directories(resolved.value().parent_path(), error);
  if (error)
    return vault_error("vault.save_failed", "cannot create " + resolved.value().parent_path().string() + ": " +
                                                error.message() + "; the previous snapshot file is unchanged");
  return write_file_atomically(resolved.value(), bytes.value(), *options_.files);
}

}  // namespace velmora::vault

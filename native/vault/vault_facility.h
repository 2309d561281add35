#pragma once
// The bridge facility "vault". Every operation runs on the facility's own worker thread, one
// at a time in the order the page sent them, and replies from there; the GTK main thread never
// waits for the key derivation or the disk.
//
//   op            args                                         reply
//   initialize    {path, passphrase}                           null
//   loadClient    {path, client}                               null   (fails: vault.no_client)
//   createClient  {path, client}                               null   (fails: vault.client_exists)
//   getRecord     {path, client, key}                          [byte, …] or null when absent
//   saveRecord    {path, client, key, value: [byte, …]}        null   (a lifetime is refused)
//   removeRecord  {path, client, key}                          [byte, …] of the removed record, or null
//   saveSnapshot  {path}                                       null
//
// Failures reject the call with "<code>: <text>", e.g. "vault.wrong_key: …"; malformed
// arguments with the bridge's "vault.<op>: argument '…' must be …".
#include <filesystem>
#include <optional>
#include <string>

#include "base/bridge.h"
#include "vault/vault.h"

namespace velmora::vault {

// `data_dir` is the application data directory: snapshot paths outside it are refused.
// `salt` is the build's vault salt setting.
// `prepare_passphrase`, when given, has its key derived on the worker at once (Vault::prepare_key),
// so that the page's initialize with it, queued behind, finds the key ready.
void register_vault_facility(bridge::Dispatcher& dispatcher, std::filesystem::path data_dir, std::string salt,
                             std::optional<std::string> prepare_passphrase = std::nullopt);

// The same with every option open (tests inject file operations and allocators).
void register_vault_facility(bridge::Dispatcher& dispatcher, VaultOptions options,
                             std::optional<std::string> prepare_passphrase = std::nullopt);

}  // namespace velmora::vault

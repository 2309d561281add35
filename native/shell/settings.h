#pragma once
// Run-time settings: build defaults, overridden by environment variables, overridden in turn
// by command-line flags.
//
//   flag                 environment               meaning
//   --server-url URL     VELMORA_SERVER_URL        server base URL (account API, write API)
//   --sync-endpoint URL  VELMORA_SYNC_ENDPOINT     sync service (default: server URL + "/powersync")
//   --data-dir DIR       VELMORA_DATA_DIR          application data directory
//   (none)               VELMORA_VAULT_PASSPHRASE  vault pass phrase (must stay as built)
//   (none)               VELMORA_VAULT_SALT        vault salt (must stay as built)
//   --automation                                   allow WebDriver automation
//   --startup-trace      VELMORA_STARTUP_TRACE=1   print start-up timings on stderr
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::shell {

struct Settings {
  std::string server_url;
  std::string sync_endpoint;
  std::filesystem::path data_dir;
  std::string vault_passphrase;
  std::string vault_salt;
  bool automation = false;
  bool startup_trace = false;
  bool broken_boot = false;  // test build only: serve the interface without its main module
};

struct SettingsResult {
  std::optional<Settings> settings;
  std::string error;   // set when settings is empty and the process must stop
  bool exit_ok = false;  // --help / --version: print `error` on stdout and exit 0
};

using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment process_environment();

// The per-user data directory: $XDG_DATA_HOME (if absolute), else $HOME/.local/share, then the
// application identifier.
std::filesystem::path default_data_dir(const Environment& env);

std::string trim_trailing_slashes(std::string url);

SettingsResult parse_settings(const std::vector<std::string>& args, const Environment& env);

}  // namespace velmora::shell

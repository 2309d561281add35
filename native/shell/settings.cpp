/*
 * Builds a Settings value from build defaults, an environment lookup and the argument list.
 * parse_settings() reads the environment first, lets flags overwrite it, then trims and checks the
 * URLs, so a bad URL in the environment does no harm once a flag replaces it. The environment
 * comes in as a function, and process_environment() supplies the one that reads the real process.
 * Rejected input comes back as text in SettingsResult, with no settings.
 */
#include "shell/settings.h"

#include <cstdlib>

#include "shell/app_identity.h"

namespace velmora::shell {
namespace {

bool is_http_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string usage() {
  return std::string(identity::kProductName) + " " + identity::kVersion +
         "\n"
         "usage: velmora-crm [--server-url URL] [--sync-endpoint URL] [--data-dir DIR] [--automation]\n"
         "                   [--startup-trace] [--help] [--version]\n";
}

}  // namespace

Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so parse_settings() falls back to the build
    // default.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
}

std::filesystem::path default_data_dir(const Environment& env) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is skipped in favour of HOME, since its meaning would depend on the
  // working directory.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env("HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return {};
  }
  return base / identity::kIdentifier;
}

std::string trim_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

SettingsResult parse_settings(const std::vector<std::string>& args, const Environment& env) {
  Settings settings;
  settings.server_url = env("VELMORA_SERVER_URL").value_or(identity::kDefaultServerUrl);
  std::optional<std::string> sync = env("VELMORA_SYNC_ENDPOINT");
  // An empty build default leaves sync unset, so the endpoint can be derived from the final server
  // URL after the flags are read.
  if (!sync && *identity::kDefaultSyncEndpoint) sync = identity::kDefaultSyncEndpoint;
  std::optional<std::string> data_dir = env("VELMORA_DATA_DIR");
  if (!data_dir && *identity::kDefaultDataDir) data_dir = identity::kDefaultDataDir;
  settings.vault_passphrase = env("VELMORA_VAULT_PASSPHRASE").value_or(identity::kDefaultVaultPassphrase);
  settings.vault_salt = env("VELMORA_VAULT_SALT").value_or(identity::kDefaultVaultSalt);
  settings.startup_trace = env("VELMORA_STARTUP_TRACE").value_or("") == "1";

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Accepts "--flag=value" and "--flag value". In the second form ++i moves the loop's own
    // index, so the value is not parsed again as an argument.
    auto value = [&](const char* flag) -> std::optional<std::string> {
      std::string prefix = std::string(flag) + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (arg == flag && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // Help and version return before the checks below, so they work even when the environment
    // holds a bad URL.
    if (arg == "--help" || arg == "-h") return {std::nullopt, usage(), true};
    if (arg == "--version") return {std::nullopt, std::string(identity::kProductName) + " " + identity::kVersion + "\n", true};
    if (arg == "--automation") {
      settings.automation = true;
    } else if (arg == "--startup-trace") {
      settings.startup_trace = true;
    } else if (arg.rfind("--server-url", 0) == 0) {
      auto v = value("--server-url");
      if (!v) return {std::nullopt, "--server-url needs a value"};
      settings.server_url = *v;
    } else if (arg.rfind("--sync-endpoint", 0) == 0) {
      auto v = value("--sync-endpoint");
      if (!v) return {std::nullopt, "--sync-endpoint needs a value"};
      sync = *v;
    } else if (arg.rfind("--data-dir", 0) == 0) {
      auto v = value("--data-dir");
      if (!v) return {std::nullopt, "--data-dir needs a value"};
      data_dir = *v;
    } else {
      return {std::nullopt, "unknown argument: " + arg + "\n" + usage()};
    }
  }

  settings.server_url = trim_trailing_slashes(settings.server_url);
  if (!is_http_url(settings.server_url)) return {std::nullopt, "the server URL must start with http:// or https://"};
  settings.sync_endpoint = trim_trailing_slashes(sync.value_or(settings.server_url + "/powersync"));
  if (!is_http_url(settings.sync_endpoint)) return {std::nullopt, "the sync endpoint must start with http:// or https://"};

  if (data_dir) {
    // Once absolute, the path no longer depends on later changes of the working directory.
    settings.data_dir = std::filesystem::absolute(*data_dir);
  } else {
    settings.data_dir = default_data_dir(env);
    if (settings.data_dir.empty()) return {std::nullopt, "cannot find the data directory: neither XDG_DATA_HOME nor HOME is set"};
  }
  if (settings.vault_passphrase.empty() || settings.vault_salt.empty())
    return {std::nullopt, "the vault pass phrase and salt must not be empty"};
  return {settings, ""};
}

}  // namespace velmora::shell

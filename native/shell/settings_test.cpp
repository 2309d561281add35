/*
 * Feeds parse_settings() argument lists and a map in place of the process environment, so the
 * machine's own variables do not affect the results. The tests go from build defaults through
 * environment and flags to rejected input.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/app_identity.h"

namespace velmora::shell {
namespace {

Environment env_of(std::map<std::string, std::string> values) {
  // The map is captured by value because the returned function outlives the parameter. An empty
  // string is returned as it is, unlike in process_environment().
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, DefaultsComeFromTheBuildAndTheUsersDataDirectory) {
  auto parsed = parse_settings({}, env_of({{"HOME", "/home/anna"}}));
  ASSERT_TRUE(parsed.settings) << parsed.error;
  EXPECT_EQ(parsed.settings->server_url, trim_trailing_slashes(identity::kDefaultServerUrl));
  // Holds while the build sets no sync endpoint of its own; the next check likewise relies on an
  // empty default data directory.
  EXPECT_EQ(parsed.settings->sync_endpoint, parsed.settings->server_url + "/powersync");
  EXPECT_EQ(parsed.settings->data_dir, std::filesystem::path("/home/anna/.local/share") / identity::kIdentifier);
  EXPECT_FALSE(parsed.settings->automation);
  EXPECT_EQ(parsed.settings->vault_passphrase, identity::kDefaultVaultPassphrase);
  // A build value of another length fails here, although the comparison above would still match.
  EXPECT_EQ(std::string(identity::kDefaultVaultPassphrase).size(), 24u);
  EXPECT_EQ(std::string(identity::kDefaultVaultSalt).size(), 30u);
}

TEST(Settings, XdgDataHomeWinsWhenAbsolute) {
  auto parsed = parse_settings({}, env_of({{"HOME", "/home/anna"}, {"XDG_DATA_HOME", "/data"}}));
  EXPECT_EQ(parsed.settings->data_dir, std::filesystem::path("/data") / identity::kIdentifier);
  auto relative = parse_settings({}, env_of({{"HOME", "/home/anna"}, {"XDG_DATA_HOME", "data"}}));
  EXPECT_EQ(relative.settings->data_dir, std::filesystem::path("/home/anna/.local/share") / identity::kIdentifier);
}

TEST(Settings, FlagsOverrideEnvironmentWhichOverridesTheBuild) {
  auto env = env_of({{"HOME", "/h"},
                     {"VELMORA_SERVER_URL", "https://env.example/"},
                     {"VELMORA_DATA_DIR", "/env-data"}});
  auto from_env = parse_settings({}, env);
  EXPECT_EQ(from_env.settings->server_url, "https://env.example");
  EXPECT_EQ(from_env.settings->sync_endpoint, "https://env.example/powersync");
  EXPECT_EQ(from_env.settings->data_dir, "/env-data");

  // Both spellings of a flag value are mixed here. Both slashes after port 9000 are trimmed, and
  // the given sync endpoint replaces the derived "/powersync" one.
  auto from_flags = parse_settings(
      {"--server-url", "http://127.0.0.1:9000//", "--sync-endpoint=https://sync.example/x/", "--data-dir", "/flag-data",
       "--automation"},
      env);
  ASSERT_TRUE(from_flags.settings) << from_flags.error;
  EXPECT_EQ(from_flags.settings->server_url, "http://127.0.0.1:9000");
  EXPECT_EQ(from_flags.settings->sync_endpoint, "https://sync.example/x");
  EXPECT_EQ(from_flags.settings->data_dir, "/flag-data");
  EXPECT_TRUE(from_flags.settings->automation);
}

TEST(Settings, BadConfigurationStopsStartUpWithAMessage) {
  // The rows fail at different points: an unknown flag, a flag with no value left, then the prefix
  // check of either URL. HOME is set below, so a missing data directory cannot be the cause.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--server-url"}, {"--server-url", "ftp://x"}, {"--sync-endpoint", "file:///x"}};
  for (const auto& args : bad) {
    auto parsed = parse_settings(args, env_of({{"HOME", "/h"}}));
    EXPECT_FALSE(parsed.settings) << args.front();
    EXPECT_FALSE(parsed.exit_ok);
    EXPECT_FALSE(parsed.error.empty());
  }
  EXPECT_FALSE(parse_settings({}, env_of({})).settings) << "no HOME and no XDG_DATA_HOME";
}

}  // namespace
}  // namespace velmora::shell

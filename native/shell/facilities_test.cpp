/*
 * Calls the path, app and opener facilities by facility and operation name in a JSON envelope, and
 * checks the answers. Each test builds its own Harness, which registers the full set of facilities
 * and replaces the system's launcher with one that only records the address.
 */
#include "shell/facilities.h"
#include "shell/app_identity.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora::shell {
namespace {

using bridge::Json;

// The launcher keeps a pointer to this object, so a Harness must stay where it was built.
struct Harness {
  bridge::Dispatcher dispatcher{"t"};
  std::vector<std::string> launched;
  Settings settings;
  Harness() {
    settings.data_dir = "/data/ru.velmora.crm-desktop";
    settings.server_url = "http://127.0.0.1:8420";
    settings.sync_endpoint = "http://127.0.0.1:8420/powersync";
    settings.vault_passphrase = "p";
    auto opener = std::make_shared<const Opener>([this](const std::string& url) {
      launched.push_back(url);
      return true;
    });
    // No event sink: the facilities called here answer their caller and post no events.
    register_facilities(dispatcher, nullptr, settings, opener);
  }
  bridge::Outcome call(const std::string& facility, const std::string& op, const Json& args) {
    // Works only for handlers that reply before dispatch() returns, as these do; one that answers
    // later would leave nothing to return.
    std::optional<bridge::Outcome> out;
    Json envelope = {{"token", "t"}, {"facility", facility}, {"op", op}, {"args", args}};
    dispatcher.dispatch(envelope.dump(), [&](bridge::Outcome o) { out = std::move(o); });
    return *out;
  }
};

TEST(Facilities, PathResolvesTheDataDirectoryAndJoinsSegments) {
  Harness h;
  auto resolved = h.call("path", "resolve", {{"kind", "appLocalData"}});
  ASSERT_TRUE(resolved.ok) << resolved.text;
  // The answer is JSON text, so the path comes back in quotes and has to be parsed before
  // comparing.
  EXPECT_EQ(Json::parse(resolved.text), "/data/ru.velmora.crm-desktop");
  auto joined = h.call("path", "join", {{"segments", {"/data/ru.velmora.crm-desktop", "velmora-vault.hold"}}});
  EXPECT_EQ(Json::parse(joined.text), "/data/ru.velmora.crm-desktop/velmora-vault.hold");
  EXPECT_FALSE(h.call("path", "resolve", {{"kind", "home"}}).ok);
  EXPECT_FALSE(h.call("path", "join", {{"segments", {1, 2}}}).ok);
}

TEST(Facilities, AppSettingsReachThePage) {
  Harness h;
  auto settings = h.call("app", "settings", Json::object());
  ASSERT_TRUE(settings.ok);
  Json value = Json::parse(settings.text);
  EXPECT_EQ(value["serverUrl"], "http://127.0.0.1:8420");
  EXPECT_EQ(value["syncEndpoint"], "http://127.0.0.1:8420/powersync");
  EXPECT_EQ(value["version"], identity::kVersion);  // the project version CMake filled in
  EXPECT_EQ(value["productName"], "Velmora CRM");
}

TEST(Facilities, OpenerRefusesOtherSchemesThroughTheBridgeToo) {
  Harness h;
  EXPECT_TRUE(h.call("opener", "open", {{"url", "https://example.com"}}).ok);
  EXPECT_FALSE(h.call("opener", "open", {{"url", "javascript:alert(1)"}}).ok);
  EXPECT_FALSE(h.call("opener", "open", {{"url", "file:///etc/passwd"}}).ok);
  EXPECT_FALSE(h.call("opener", "open", {{"url", 5}}).ok);
  // Shows that the refused addresses never reached the launcher, which a false ok alone would not.
  EXPECT_EQ(h.launched, std::vector<std::string>{"https://example.com"});
}

}  // namespace
}  // namespace velmora::shell

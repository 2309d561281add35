/*
 * Connects the names the page calls to native code: each handler reads its arguments, does its
 * work and answers through reply, with a value or with a coded refusal. The path, app and opener
 * handlers live here and answer before they return; register_facilities() adds them to the
 * dispatcher together with those of the vault, store and sync libraries.
 */
#include "shell/facilities.h"

#include <filesystem>

#include "base/refusal.h"
#include "shell/app_identity.h"
#include "store/db_facility.h"
#include "sync/sync_facility.h"
#include "vault/vault_facility.h"

namespace velmora::shell {

using bridge::Json;

void register_path_facility(bridge::Dispatcher& dispatcher, const Settings& settings) {
  // The directory is captured by value, so the handler does not depend on how long the caller's
  // settings live.
  dispatcher.add("path", "resolve", [data_dir = settings.data_dir](const Json& args, bridge::Reply reply) {
    std::string kind = bridge::require_string(args, "kind");
    if (kind != "appLocalData") {
      reply(bridge::refusal("path.resolve", "unknown directory kind " + kind));
      return;
    }
    reply(bridge::ok(data_dir.string()));
  });
  dispatcher.add("path", "join", [](const Json& args, bridge::Reply reply) {
    const Json& segments = bridge::require(args, "segments", Json::value_t::array);
    std::filesystem::path joined;
    for (const Json& segment : segments) {
      // get<std::string>() throws on another JSON type, so a wrong segment is refused here; [1, 2]
      // ends at its first element.
      if (!segment.is_string()) {
        reply(bridge::refusal("path.join", "every segment must be a string"));
        return;
      }
      // Puts a separator between segments where one is lacking: "/data" and "a.hold" give
      // "/data/a.hold". This works on text alone, and an empty array gives an empty string.
      joined /= segment.get<std::string>();
    }
    reply(bridge::ok(joined.string()));
  });
}

void register_app_facility(bridge::Dispatcher& dispatcher, const Settings& settings) {
  // Built once at registration, so each call answers with the same values.
  Json info = {
      {"productName", identity::kProductName}, {"version", identity::kVersion},
      {"identifier", identity::kIdentifier},   {"serverUrl", settings.server_url},
      {"syncEndpoint", settings.sync_endpoint}, {"vaultPassphrase", settings.vault_passphrase},
  };
  dispatcher.add("app", "settings", [info = std::move(info)](const Json&, bridge::Reply reply) { reply(bridge::ok(info)); });
}

void register_opener_facility(bridge::Dispatcher& dispatcher, std::shared_ptr<const Opener> opener) {
  dispatcher.add("opener", "open", [opener](const Json& args, bridge::Reply reply) {
    std::string url = bridge::require_string(args, "url");
    // Both failures carry the code "opener", so only the text tells a refused address from a
    // failed launch.
    switch (opener->open(url)) {
      case Opener::Result::opened: reply(bridge::ok_null()); break;
      case Opener::Result::refused: reply(bridge::refusal("opener", "this address may not be opened outside the app")); break;
      case Opener::Result::launch_failed: reply(bridge::refusal("opener", "the system could not open the address")); break;
    }
  });
}

void register_facilities(bridge::Dispatcher& dispatcher, bridge::EventSink events, const Settings& settings,
                         std::shared_ptr<const Opener> opener) {
  register_path_facility(dispatcher, settings);
  register_app_facility(dispatcher, settings);
  register_opener_facility(dispatcher, std::move(opener));
  // The page opens the vault with the settings' pass phrase first thing: its key is derived
  // now, while WebKit starts the page, instead of after the page asks.
  vault::register_vault_facility(dispatcher, settings.data_dir, settings.vault_salt, settings.vault_passphrase);
  // db comes before sync because the sync operations are handed the databases this call returns.
  auto databases = store::register_db_facility(dispatcher, events, settings.data_dir);
  sync::register_sync_ops(dispatcher, events, std::move(databases));
  // Facilities of the other native libraries are registered below.
}

}  // namespace velmora::shell

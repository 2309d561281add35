/*
 * Exposes the sync clients to the page as "db" operations on the bridge. Each handler checks its
 * arguments, finds or creates the client for the named database and passes the call on. Connect,
 * disconnect, disconnectAndClear and status reply from the client's callback, on the sync thread,
 * whereas credentials and uploadDone reply as soon as the answer is handed over. The handlers
 * share one SyncClients object, which they keep alive together with the caller.
 */
#include "sync/sync_facility.h"
#include "base/refusal.h"

#include <map>
#include <mutex>

namespace velmora::sync {

using bridge::Json;
using bridge::Reply;

class SyncClients {
 public:
  SyncClients(bridge::EventSink events, std::shared_ptr<store::Registry> registry, ClientOptions defaults)
      : events_(std::move(events)), registry_(std::move(registry)), defaults_(defaults) {}

  std::shared_ptr<SyncClient> client(const Json& args) {
    auto name = bridge::require_string(args, "db");
    // The lock covers both lookup and creation, so two simultaneous first calls for a name cannot
    // start two clients, each with its own thread, on one database.
    std::lock_guard lock(mutex_);
    if (auto it = clients_.find(name); it != clients_.end()) return it->second;
    auto database = registry_->find(name);
    if (!database) throw bridge::ArgumentError("database '" + name + "' is not open");
    auto made = std::make_shared<SyncClient>(database, events_, defaults_);
    clients_.emplace(name, made);
    return made;
  }

  // Needs no lock, since defaults_ is set in the constructor and not changed afterwards.
  ClientOptions defaults() const { return defaults_; }

 private:
  bridge::EventSink events_;
  std::shared_ptr<store::Registry> registry_;
  ClientOptions defaults_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SyncClient>> clients_;
};

namespace {

std::function<void(Status)> answer_null(Reply reply) {
  return [reply = std::move(reply)](Status status) {
    reply(status ? bridge::ok_null() : bridge::refusal(status.error().code, status.error().message));
  };
}

// Absent and null both give the fallback. Otherwise 0 and 3600000 (one hour) are the accepted
// extremes; -1, 3600001 and 1.5 throw.
std::chrono::milliseconds milliseconds_arg(const Json& options, const char* name, std::chrono::milliseconds fallback) {
  if (!options.contains(name) || options[name].is_null()) return fallback;
  const Json& value = options[name];
  if (!value.is_number_integer()) throw bridge::ArgumentError(std::string(name) + " must be an integer");
  auto ms = value.get<std::int64_t>();
  if (ms < 0 || ms > 3'600'000) throw bridge::ArgumentError(std::string(name) + " must be between 0 and 3600000");
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::shared_ptr<SyncClients> register_sync_ops(bridge::Dispatcher& dispatcher, bridge::EventSink events,
                                               std::shared_ptr<store::Registry> registry, ClientOptions defaults) {
  auto clients = std::make_shared<SyncClients>(std::move(events), std::move(registry), defaults);

  dispatcher.add("db", "connect", [clients](const Json& args, Reply reply) {
    std::optional<ClientOptions> options;
    // contains() has to come first, because operator[] on a const object with a missing key is
    // undefined behaviour. The timings are checked before client() is called, so a bad one throws
    // without starting a thread.
    if (args.contains("options") && !args["options"].is_null()) {
      const Json& given = bridge::require(args, "options", Json::value_t::object);
      ClientOptions o = clients->defaults();
      o.retry_delay = milliseconds_arg(given, "retryDelayMs", o.retry_delay);
      o.upload_throttle = milliseconds_arg(given, "crudUploadThrottleMs", o.upload_throttle);
      options = o;
    }
    // Unlike a bad timing, params of another type are not refused but replaced by an empty object.
    Json params = args.contains("params") && args["params"].is_object() ? args["params"] : Json::object();
    clients->client(args)->connect(std::move(params), options, answer_null(std::move(reply)));
  });
  dispatcher.add("db", "disconnect", [clients](const Json& args, Reply reply) {
    clients->client(args)->disconnect(answer_null(std::move(reply)));
  });
  dispatcher.add("db", "disconnectAndClear", [clients](const Json& args, Reply reply) {
    clients->client(args)->disconnect_and_clear(answer_null(std::move(reply)));
  });
  dispatcher.add("db", "status", [clients](const Json& args, Reply reply) {
    clients->client(args)->status([reply = std::move(reply)](Result<Json> status) {
      reply(status ? bridge::ok(status.value()) : bridge::refusal(status.error().code, status.error().message));
    });
  });
  dispatcher.add("db", "credentials", [clients](const Json& args, Reply reply) {
    auto client = clients->client(args);
    auto request = bridge::require(args, "request", Json::value_t::number_integer).get<std::int64_t>();
    // This stands when the page sends neither an error nor a token as a string. An error string
    // wins over a token, and a refusal from make_credentials() is passed on as the answer, so
    // those waiting learn the reason.
    Result<Credentials> credentials = store::error("sync.credentials", "Not signed in");
    if (args.contains("error") && args["error"].is_string()) {
      credentials = store::error("sync.credentials", args["error"].get<std::string>().substr(0, 500));
    } else if (args.contains("token") && args["token"].is_string()) {
      credentials = make_credentials(bridge::require_string(args, "endpoint"), args["token"].get<std::string>());
    }
    client->answer_credentials(request, std::move(credentials));
    // The reply confirms receipt only: whether the id was still current is decided later on the
    // sync thread.
    reply(bridge::ok_null());
  });
  dispatcher.add("db", "uploadDone", [clients](const Json& args, Reply reply) {
    auto client = clients->client(args);
    auto request = bridge::require(args, "request", Json::value_t::number_integer).get<std::int64_t>();
    // A default Status is success, kept when error is absent or null. Any other value is a
    // failure, even false, which is reported as "upload failed".
    Status outcome;
    if (args.contains("error") && !args["error"].is_null())
      outcome = store::error("sync.upload", args["error"].is_string() ? args["error"].get<std::string>().substr(0, 500)
                                                                      : std::string("upload failed"));
    client->answer_upload(request, std::move(outcome));
    reply(bridge::ok_null());
  });
  return clients;
}

}  // namespace velmora::sync

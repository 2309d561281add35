#pragma once
// One database's sync client: a thread of its own running a GLib main context with a libsoup
// session, the Engine (engine.h, which holds the numbered invariants and the state diagram) on
// the database's sync connection, and the conversation with the page. sync_client.cpp wires the
// parts: the stream (sync_stream.h), the upload cycle (upload_cycle.h) and the page's side
// (page_channel.h), around what they share on the thread (client_thread.h).
//
//   event db.credentialsNeeded {db, request}  → the page answers with answer_credentials()
//   event db.uploadNeeded      {db, request}  → the page runs its connector's uploadData and
//                                               answers with answer_upload()
//   event db.status            {db, status}   on every change of the status below
//
//   status = {connected, connecting, hasSynced, lastSyncedAt (ms since the epoch | null),
//             dataFlowStatus: {uploading, downloading, downloadError, uploadError},
//             downloadProgress: {downloadedOperations, totalOperations} | null}
//
// Every public call returns at once and may come from any thread; its `done` is called on the
// sync thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/bridge.h"
#include "store/database.h"
#include "sync/engine.h"

namespace velmora::sync {

struct ClientOptions {
  std::chrono::milliseconds retry_delay{5000};
  std::chrono::milliseconds upload_throttle{1000};
  std::chrono::milliseconds page_answer_timeout{60000};  // credentials or upload answer
  std::chrono::milliseconds idle_timeout{90000};         // no byte from the service for so long ends the stream
  int busy_timeout_ms = 30000;
};

struct Credentials {
  std::string endpoint;  // without a trailing slash
  std::string token;
};

// Checks and normalises what the page's fetchCredentials returned: an http(s) endpoint (trailing
// slashes removed) and a non-empty token without control characters.
Result<Credentials> make_credentials(std::string endpoint, std::string token);

class SyncClient {
 public:
  SyncClient(std::shared_ptr<store::Database> database, bridge::EventSink events, ClientOptions options = {});
  ~SyncClient();
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // Starts streaming (a no-op when already connected). `parameters` go to the service as the
  // request's client parameters. Overrides of the timings are for tests.
  void connect(nlohmann::json parameters, std::optional<ClientOptions> options, std::function<void(Status)> done);
  void disconnect(std::function<void(Status)> done);
  void disconnect_and_clear(std::function<void(Status)> done);
  void status(std::function<void(Result<nlohmann::json>)> done);

  // The page's answers. `request` is the id from the event; stale ids are ignored.
  void answer_credentials(std::int64_t request, Result<Credentials> credentials);
  void answer_upload(std::int64_t request, Status outcome);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace velmora::sync

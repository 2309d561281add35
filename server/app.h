#pragma once
// The HTTP side of velmora-server: routes, CORS, body limits and the wiring of storage,
// accounts, the write API and the sync service. Everything runs on the GLib main loop of
// the calling thread, except password hashing (a small worker pool) and the apply of uploads
// (one thread with its own connection, in order; see App::upload).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

#include "server/accounts.h"
#include "server/automation.h"
#include "server/notifications.h"
#include "server/schema.h"
#include "server/store.h"
#include "server/sync_service.h"
#include "server/write_api.h"

namespace velmora::server {

struct AppSettings {
  std::vector<std::string> allowed_origins{"velmora://app"};
  std::size_t max_body_bytes = 64u << 20;  // an import of 100,000 rows is one upload of about 40 MB
  std::int64_t session_ttl_seconds = 30 * 24 * 3600;
  std::int64_t sync_token_ttl_seconds = 3600;
  std::string jwt_audience = "velmora-sync";
  std::string jwt_secret;  // raw bytes; empty: generated once and kept in the database
  SyncSettings sync;
  bool log_requests = false;
  GTlsCertificate* tls_certificate = nullptr;  // not owned; set: serve HTTPS only
};

class App {
 public:
  App(const std::string& database_path, AppSettings settings);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Database& database() { return db_; }
  RowStore& rows() { return rows_; }
  Accounts& accounts() { return accounts_; }
  Notifications& notifications() { return notifications_; }

  // Binds and starts serving; returns the base URL actually bound (port 0 picks one).
  std::string listen(const std::string& host, int port);

 private:
  struct Request;
  class Reply;
  struct SignInThrottle;
  struct Incoming;
  std::size_t body_limit(SoupServerMessage* msg);
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  void read_head(Incoming* in);
  void start_tls(Incoming* in);
  void read_tls_head(Incoming* in);
  void refuse_head(Incoming* in);
  void drain(Incoming* in);
  void finish_head(Incoming* in, bool serve);
  void remember_connection(GSocketAddress* remote, GSocketConnection* connection);
  struct Route;
  struct Uploads;
  struct UploadJob;
  static const std::vector<Route>& routes();
  void route(SoupServerMessage* msg, const char* path, GHashTable* query);
  void dispatch(const std::shared_ptr<Request>& request, const std::shared_ptr<Reply>& reply);
  void early(SoupServerMessage* msg);

  std::optional<Session> session(Request& request, Reply& reply);
  std::optional<Json> parse_object(Request& request, Reply& reply);
  std::optional<SessionUser> session_member(Request& request, Reply& reply);
  std::optional<SyncClaims> sync_claims(Request& request, Reply& reply);

  void login(Request& request, const std::shared_ptr<Reply>& reply);
  void open_signed_in(const std::shared_ptr<Reply>& reply, const std::string& account_id, std::int64_t locked_since);
  void list_workspaces(Request& request, const std::shared_ptr<Reply>& reply);
  void switch_workspace(Request& request, const std::shared_ptr<Reply>& reply);
  void list_notifications(Request& request, const std::shared_ptr<Reply>& reply);
  void mark_notifications(Request& request, const std::shared_ptr<Reply>& reply);
  void issue_sync_token(Request& request, const std::shared_ptr<Reply>& reply);
  void upload(Request& request, const std::shared_ptr<Reply>& reply);
  void sync_stream(Request& request, const std::shared_ptr<Reply>& reply);
  void write_checkpoint(Request& request, const std::shared_ptr<Reply>& reply);
  void set_cors(SoupServerMessage* msg);

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_body_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer self);
  static void hash_worker(gpointer job, gpointer);
  static void upload_worker(gpointer job, gpointer self);
  void finish_upload(UploadJob* job);

  // Writes of the main loop never wait for the write lock (see listen): one that meets it runs
  // again when the upload holding it is done.
  static int on_locked(void* self, int attempts);
  bool met_lock() { return std::exchange(met_lock_, false); }
  void when_unlocked(std::function<void()> again);
  void run_unlock_waiters();

  AppSettings settings_;
  Database db_;
  RowStore rows_;
  Accounts accounts_;
  Notifications notifications_;
  Automations automations_;
  WriteApi write_api_;
  std::unique_ptr<SyncService> sync_;
  std::string dummy_password_hash_;
  SoupServer* server_ = nullptr;
  GThreadPool* hash_pool_ = nullptr;
  std::unique_ptr<SignInThrottle> throttle_;
  GSocketService* service_ = nullptr;  // plain HTTP: accepts, reads the head, hands over
  std::string plain_url_;
  std::unordered_map<std::string, GSocket*> connections_;  // not owned; see remember_connection
  std::string database_path_;
  std::unique_ptr<Uploads> uploads_;  // used by the upload thread only; null: uploads apply inline
  GThreadPool* upload_pool_ = nullptr;
  bool met_lock_ = false;
  std::vector<std::function<void()>> unlock_waiters_;
  guint unlock_timer_ = 0;
};

// Loads the JWT signing secret from the database, creating it on first use.
std::string stored_signing_secret(Database& db);

}  // namespace velmora::server

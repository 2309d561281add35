#include "server/app.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "server/clock.h"
#include "server/crypto.h"
#include "server/tls.h"

namespace velmora::server {
namespace {

constexpr const char* kLog = "server";

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void set_json(SoupServerMessage* msg, int status, const Json& body) {
  const std::string text = dump(body);
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Bodies of requests without valid credentials stay small (only sign-in takes one), and those of
// signed-in requests other than the write API are small JSON too; only an upload may be large.
constexpr std::size_t kUnauthenticatedBodyBytes = 64u << 10;
constexpr std::size_t kSignedInBodyBytes = 1u << 20;
// JSON nested deeper than this is refused before it is parsed: our bodies nest four levels, and a
// recursive parse of a body of brackets costs time on the one thread that serves every stream.
constexpr int kMaxNesting = 32;
// Sign-ins waiting for a password check; more are told to try again shortly.
constexpr guint kMaxQueuedHashes = 16;
constexpr int kListenBacklog = 1024;
// The largest request head (request line and headers) answered; a longer one gets 431.
constexpr gsize kMaxRequestHead = 32u << 10;
// A main-loop write that meets the write lock of an upload is tried again this often, and
// given up (503) after this long; an upload holds the lock for its writes only (about a second
// for 100,000 rows), another process (an administration command) for less.
constexpr guint kLockRetryMs = 20;
constexpr std::int64_t kLockGiveUpMs = 30'000;

bool nested_too_deep(std::string_view body) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A growing delay after failed sign-ins: free attempts first, then 1 s, 2 s, 4 s … up to a
// minute between attempts. Counted per e-mail as typed (known or not, alike) and per address;
// a failure is forgotten a quarter of an hour after the last one.
struct Throttle {
  struct Entry {
    int failures = 0;
    std::int64_t last_ms = 0;
  };
  std::unordered_map<std::string, Entry> entries;
  int free_attempts;
  explicit Throttle(int free) : free_attempts(free) {}

  static constexpr std::int64_t kForgetMs = 15 * 60 * 1000;
  static constexpr std::int64_t kMaxDelayMs = 60 * 1000;

  std::int64_t delay_ms(int failures) const {
    if (failures < free_attempts) return 0;
    const int steps = std::min(failures - free_attempts, 10);
    return std::min<std::int64_t>(kMaxDelayMs, std::int64_t{1000} << steps);
  }
  // Milliseconds to wait before the next attempt counts; 0 when it may go now.
  std::int64_t wait_ms(const std::string& key, std::int64_t now) {
    const auto it = entries.find(key);
    if (it == entries.end()) return 0;
    if (now - it->second.last_ms > kForgetMs) {
      entries.erase(it);
      return 0;
    }
    return std::max<std::int64_t>(0, it->second.last_ms + delay_ms(it->second.failures) - now);
  }
  void failed(const std::string& key, std::int64_t now) {
    if (entries.size() > 100000) std::erase_if(entries, [&](const auto& e) { return now - e.second.last_ms > kForgetMs; });
    if (entries.size() > 100000) entries.clear();  // a flood of addresses: better forget than grow
    auto& e = entries[key];
    ++e.failures;
    e.last_ms = now;
  }
  void succeeded(const std::string& key) { entries.erase(key); }
};

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct HashJob {
  std::string encoded;
  std::string password;
  bool matches = false;
  std::function<void(bool)> done;
};

}  // namespace

struct App::SignInThrottle {
  Throttle by_account{5};
  Throttle by_address{30};  // several people may share one address
};

std::string stored_signing_secret(Database& db) {
  auto& q = db.query("SELECT value FROM setting WHERE key = 'jwt_secret'");
  if (q.step()) {
    auto secret = base64url_decode(q.text(0));
    q.reset();
    if (secret && secret->size() >= 32) return *secret;
    throw SqlError("stored JWT secret is unreadable");
  }
  q.reset();
  const std::string secret = random_bytes(32);
  db.query("INSERT INTO setting (key, value) VALUES ('jwt_secret', ?)").bind(1, base64url_encode(secret)).run();
  return secret;
}

struct App::Request {
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (query) g_hash_table_unref(query);
  }
  SoupServerMessage* msg = nullptr;
  std::string method;
  std::string path;
  std::string body;
  const char* authorization = nullptr;  // the header as sent; null when there is none
  std::string bearer;  // the session token of "Authorization: Bearer <token>"
  GHashTable* query = nullptr;  // owned (a reference): a request may run again later
  std::int64_t locked_since = 0;  // when a write of it first met the write lock (monotonic ms)
};

// Answers one request exactly once, now or later (then the message waits paused).
class App::Reply {
 public:
  explicit Reply(SoupServerMessage* msg) : msg_(SOUP_SERVER_MESSAGE(g_object_ref(msg))) {
    finished_handler_ = g_signal_connect(msg_, "finished", G_CALLBACK(on_finished), this);
  }
  ~Reply() {
    g_signal_handler_disconnect(msg_, finished_handler_);
    g_object_unref(msg_);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void json(int status, const Json& body) {
    if (sent_ || finished_) return;
    sent_ = true;
    set_json(msg_, status, body);
    if (paused_) soup_server_message_unpause(msg_);
  }
  // The message now belongs to someone else (the sync stream).
  void hand_over() { sent_ = true; }
  bool sent() const { return sent_; }
  void wait() {
    paused_ = true;
    soup_server_message_pause(msg_);
  }

 private:
  static void on_finished(SoupServerMessage*, gpointer self) { static_cast<Reply*>(self)->finished_ = true; }
  SoupServerMessage* msg_;
  gulong finished_handler_ = 0;
  bool sent_ = false;
  bool paused_ = false;
  bool finished_ = false;
};

// The write API's side of the server: its own connection to the same database, used by the
// upload thread only. An upload applies there in one transaction while the main loop goes on
// serving (WAL: its reads see the last commit and never wait for the writer).
struct App::Uploads {
  explicit Uploads(const std::string& path)
      : db(path), rows(db), notifications(db), automations(rows, notifications),
        api(db, Schema::embedded(), rows, automations) {
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA cache_size = -65536");
  }
  Database db;
  RowStore rows;
  Notifications notifications;
  Automations automations;
  WriteApi api;
};

struct App::UploadJob {
  App* app = nullptr;
  Writer writer;
  std::string body;
  std::shared_ptr<Reply> reply;  // touched on the main loop only
  std::chrono::steady_clock::time_point started;
  // Filled in by the upload thread:
  std::variant<UploadResult, Refusal> outcome;
  std::set<std::string> buckets;
  std::string error;  // set: the apply failed (500)
};

App::App(const std::string& database_path, AppSettings settings)
    : settings_(std::move(settings)),
      db_(database_path),
      rows_(db_),
      accounts_(db_, rows_, settings_.session_ttl_seconds),
      notifications_(db_),
      automations_(rows_, notifications_),
      write_api_(db_, Schema::embedded(), rows_, automations_) {
  migrate(db_, Schema::embedded());
  std::string secret = settings_.jwt_secret.empty() ? stored_signing_secret(db_) : settings_.jwt_secret;
  const std::string kid = "velmora-" + hex_encode(sha256(secret)).substr(0, 12);
  sync_ = std::make_unique<SyncService>(
      db_, rows_, SigningKey{kid, std::move(secret), settings_.jwt_audience}, settings_.sync,
      [this](const SyncClaims& claims) {
        const auto user = accounts_.session_user(claims.user_id);
        return user && user->organization_id == claims.organization_id;
      });
  // Unknown e-mail addresses are checked against this hash, so they cost as much time as
  // known ones and the answer does not tell which addresses have accounts.
  dummy_password_hash_ = hash_password(base64url_encode(random_bytes(16)));
  hash_pool_ = g_thread_pool_new(hash_worker, nullptr, 2, FALSE, nullptr);
  throttle_ = std::make_unique<SignInThrottle>();
  // A database in memory has one connection only; its uploads apply on the main loop.
  const bool in_memory = database_path.empty() || database_path == ":memory:" ||
                         database_path.find("mode=memory") != std::string::npos;
  if (!in_memory) {
    database_path_ = database_path;
    // One thread: uploads apply one at a time, in the order they arrived.
    upload_pool_ = g_thread_pool_new(upload_worker, this, 1, FALSE, nullptr);
  }
}

App::~App() {
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  // Waits for the upload being applied; queued ones are dropped unanswered (the server stops).
  // Results already posted to the main loop are not run: it no longer turns.
  if (upload_pool_) g_thread_pool_free(upload_pool_, TRUE, TRUE);
  uploads_.reset();
  if (unlock_timer_) g_source_remove(unlock_timer_);
  sync_.reset();
  if (hash_pool_) g_thread_pool_free(hash_pool_, FALSE, TRUE);
}

std::string App::listen(const std::string& host, int port) {
  // From here the main loop serves, and an upload may hold the write lock on the other
  // connection for its whole apply. A write of the main loop (a session at sign-in, a write
  // checkpoint, a notification read) must not wait for it there: it fails at once instead, and
  // the request is run again when the upload is done (when_unlocked).
  if (upload_pool_) sqlite3_busy_handler(db_.handle(), on_locked, this);
  // TLS, when set, is done by on_incoming: the HTTP server gets connections already decrypted.
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "velmora-server", nullptr));
  soup_server_add_early_handler(server_, nullptr, on_early, this, nullptr);
  soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
  GInetAddress* address = g_inet_address_new_from_string(host.c_str());
  if (!address) throw std::runtime_error("--listen: not an IP address: " + host);
  GSocketAddress* socket_address = g_inet_socket_address_new(address, static_cast<guint16>(port));
  g_object_unref(address);
  GError* error = nullptr;
  // Our own listening socket, for its backlog: the default of 10 drops connections when hundreds
  // of clients reconnect at once (a server restart).
  GSocket* socket = g_socket_new(g_socket_address_get_family(socket_address), G_SOCKET_TYPE_STREAM,
                                 G_SOCKET_PROTOCOL_TCP, &error);
  gboolean ok = socket != nullptr;
  if (ok) {
    g_socket_set_listen_backlog(socket, kListenBacklog);
    ok = g_socket_bind(socket, socket_address, TRUE, &error) && g_socket_listen(socket, &error);
    if (ok) {
      service_ = g_socket_service_new();
      g_socket_listener_set_backlog(G_SOCKET_LISTENER(service_), kListenBacklog);
      ok = g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket, nullptr, &error);
      if (ok) {
        g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
        g_socket_service_start(service_);
        if (GSocketAddress* bound = g_socket_get_local_address(socket, nullptr)) {
          GInetAddress* inet = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(bound));
          char* text = g_inet_address_to_string(inet);
          const bool v6 = g_inet_address_get_family(inet) == G_SOCKET_FAMILY_IPV6;
          plain_url_ = std::string(settings_.tls_certificate ? "https://" : "http://") + (v6 ? "[" : "") + text +
                       (v6 ? "]" : "") + ":" +
                       std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
          g_free(text);
          g_object_unref(bound);
        }
      }
    }
  }
  if (socket) g_object_unref(socket);
  g_object_unref(socket_address);
  if (!ok) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + message);
  }
  GSList* uris = soup_server_get_uris(server_);
  std::string url;
  if (uris) {
    char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    url = text;
    g_free(text);
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url.empty() ? plain_url_ : url;
}

// ---- request heads ---------------------------------------------------------------------------
// Connections are accepted here rather than by the HTTP server, which drops a connection whose
// request head passes its own limit without a word. The head of the first request is read until
// its blank line: within the limit the connection goes to the server, past it the client gets
// 431. Plain HTTP heads are looked at without consuming them, so the server reads the socket
// untouched. Over HTTPS the handshake is done here and the head is read off the TLS connection;
// the server gets a stream that gives those bytes back first (stream_with_read_bytes).

struct App::Incoming {
  App* app = nullptr;
  GSocketConnection* connection = nullptr;
  GCancellable* cancellable = nullptr;
  guint timeout = 0;  // the whole head within 30 s
  guint watch = 0;    // the socket source that looks at the head
  guint retry = 0;    // the timer of the next look
  bool writing = false;  // an operation is pending (handshake, read, 431 write, drain); it finishes the connection
  gssize seen = 0;    // bytes of the head seen at the last look
  gsize drained = 0;
  GIOStream* tls = nullptr;  // HTTPS: the TLS connection over `connection`
  std::string head;          // HTTPS: the bytes read so far
  gsize reading_at = 0;      // HTTPS: where the pending read puts its bytes

  GIOStream* stream() const { return tls ? tls : G_IO_STREAM(connection); }
};

gboolean App::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* app = static_cast<App*>(self);
  GSocket* socket = g_socket_connection_get_socket(connection);
  // Responses go out as a header write and a body write; TCP_NODELAY keeps Nagle's algorithm
  // from holding the second back until the first is acknowledged.
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  auto* in = new Incoming;
  in->app = app;
  in->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
  in->cancellable = g_cancellable_new();
  // A client that never finishes its head does not hold the connection.
  in->timeout = g_timeout_add_seconds(
      30,
      [](gpointer data) -> gboolean {
        auto* in = static_cast<Incoming*>(data);
        in->timeout = 0;
        g_cancellable_cancel(in->cancellable);
        if (!in->writing) in->app->finish_head(in, false);
        return G_SOURCE_REMOVE;
      },
      in);
  if (app->settings_.tls_certificate) app->start_tls(in);
  else app->read_head(in);
  return TRUE;
}

void App::start_tls(Incoming* in) {
  GError* error = nullptr;
  in->tls = g_tls_server_connection_new(G_IO_STREAM(in->connection), settings_.tls_certificate, &error);
  if (!in->tls) {
    log::warn(kLog, std::string("TLS: ") + (error ? error->message : "no connection"));
    if (error) g_error_free(error);
    return finish_head(in, false);
  }
  // Clients may close without a TLS goodbye once they have their answer; that is no error.
  g_object_set(in->tls, "require-close-notify", FALSE, nullptr);
  const gchar* protocols[] = {"http/1.1", "http/1.0", nullptr};
  g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(in->tls), protocols);
  in->writing = true;
  g_tls_connection_handshake_async(
      G_TLS_CONNECTION(in->tls), G_PRIORITY_DEFAULT, in->cancellable,
      [](GObject* tls, GAsyncResult* result, gpointer data) {
        auto* in = static_cast<Incoming*>(data);
        in->writing = false;
        if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, nullptr) ||
            g_cancellable_is_cancelled(in->cancellable))
          return in->app->finish_head(in, false);
        in->app->read_tls_head(in);
      },
      in);
}

// Reads (and keeps) what arrives until the head's blank line, or until it is past the limit.
void App::read_tls_head(Incoming* in) {
  constexpr gsize kChunk = 16u << 10;
  in->reading_at = in->head.size();
  in->head.resize(in->reading_at + kChunk);
  in->writing = true;
  g_input_stream_read_async(
      g_io_stream_get_input_stream(in->tls), in->head.data() + in->reading_at, kChunk, G_PRIORITY_DEFAULT,
      in->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* in = static_cast<Incoming*>(data);
        in->writing = false;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        in->head.resize(in->reading_at + static_cast<gsize>(std::max<gssize>(n, 0)));
        if (n <= 0 || g_cancellable_is_cancelled(in->cancellable)) return in->app->finish_head(in, false);
        const std::string_view seen(in->head.data(), std::min<std::size_t>(in->head.size(), kMaxRequestHead + 1));
        if (seen.find("\r\n\r\n") != std::string_view::npos) return in->app->finish_head(in, true);
        if (in->head.size() > kMaxRequestHead) return in->app->refuse_head(in);
        in->app->read_tls_head(in);
      },
      in);
}

// Looks at the head with MSG_PEEK, so that the server later reads the connection untouched.
void App::read_head(Incoming* in) {
  GSource* source = g_socket_create_source(g_socket_connection_get_socket(in->connection), G_IO_IN, nullptr);
  g_source_set_callback(
      source,
      reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](GSocket* socket, GIOCondition, gpointer data) -> gboolean {
        auto* in = static_cast<Incoming*>(data);
        static thread_local std::vector<char> buffer(kMaxRequestHead + 1);
        const gssize n = ::recv(g_socket_get_fd(socket), buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n > 0 && n != in->seen && static_cast<gsize>(n) <= kMaxRequestHead &&
            std::string_view(buffer.data(), static_cast<std::size_t>(n)).find("\r\n\r\n") == std::string_view::npos) {
          in->seen = n;
          return G_SOURCE_CONTINUE;  // more of the head to come
        }
        in->watch = 0;  // this source ends here
        if (n <= 0) {
          in->app->finish_head(in, false);  // closed or failed before a request
        } else if (std::string_view(buffer.data(), static_cast<std::size_t>(n)).find("\r\n\r\n") != std::string_view::npos) {
          in->app->finish_head(in, true);
        } else if (static_cast<gsize>(n) > kMaxRequestHead) {
          in->app->refuse_head(in);
        } else {
          // Nothing new since the last look, and the bytes stay unread: look again shortly
          // rather than spin on a socket that stays readable.
          in->retry = g_timeout_add(20, [](gpointer data) -> gboolean {
            auto* in = static_cast<Incoming*>(data);
            in->retry = 0;
            in->app->read_head(in);
            return G_SOURCE_REMOVE;
          }, in);
        }
        return G_SOURCE_REMOVE;
      })),
      in, nullptr);
  in->watch = g_source_attach(source, nullptr);
  g_source_unref(source);
}

// 431, then the rest of the head read and dropped before closing: closing with unread bytes
// would reset the connection, and the client might lose the answer.
void App::refuse_head(Incoming* in) {
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nServer: velmora-server\r\nContent-Type: application/json\r\n"
      "Content-Length: 54\r\nConnection: close\r\n\r\n{\"ok\":false,\"error\":\"Request header fields too large\"}";
  in->writing = true;
  g_output_stream_write_all_async(
      g_io_stream_get_output_stream(in->stream()), kAnswer.data(), kAnswer.size(), G_PRIORITY_DEFAULT,
      in->cancellable,
      [](GObject* out, GAsyncResult* result, gpointer data) {
        auto* in = static_cast<Incoming*>(data);
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(out), result, nullptr, nullptr))
          return in->app->finish_head(in, false);
        if (!in->tls) {
          g_socket_shutdown(g_socket_connection_get_socket(in->connection), FALSE, TRUE, nullptr);
          return in->app->drain(in);
        }
        // The TLS goodbye tells the client that nothing more comes.
        g_output_stream_close_async(
            G_OUTPUT_STREAM(out), G_PRIORITY_DEFAULT, in->cancellable,
            [](GObject* out, GAsyncResult* result, gpointer data) {
              auto* in = static_cast<Incoming*>(data);
              if (!g_output_stream_close_finish(G_OUTPUT_STREAM(out), result, nullptr))
                return in->app->finish_head(in, false);
              in->app->drain(in);
            },
            in);
      },
      in);
}

void App::drain(Incoming* in) {
  g_input_stream_skip_async(
      g_io_stream_get_input_stream(in->stream()), 64 << 10, G_PRIORITY_DEFAULT, in->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* in = static_cast<Incoming*>(data);
        const gssize skipped = g_input_stream_skip_finish(G_INPUT_STREAM(source), result, nullptr);
        in->drained += skipped > 0 ? static_cast<gsize>(skipped) : 0;
        if (skipped <= 0 || in->drained > (1u << 20)) return in->app->finish_head(in, false);
        in->app->drain(in);
      },
      in);
}

// Hands the connection to the server (serve) or closes it; either way `in` ends here.
void App::finish_head(Incoming* in, bool serve) {
  if (in->timeout) g_source_remove(in->timeout);
  if (in->watch) g_source_remove(in->watch);
  if (in->retry) g_source_remove(in->retry);
  if (serve) {
    GSocketAddress* local = g_socket_connection_get_local_address(in->connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(in->connection, nullptr);
    GError* error = nullptr;
    // Known before the server reads the head: it may do so at once, within the call.
    remember_connection(remote, in->connection);
    GIOStream* stream = in->tls ? stream_with_read_bytes(in->tls, std::move(in->head))
                                : G_IO_STREAM(g_object_ref(in->connection));
    if (!soup_server_accept_iostream(server_, stream, local, remote, &error)) {
      log::warn(kLog, std::string("accept: ") + (error ? error->message : "failed"));
      if (error) g_error_free(error);
      g_io_stream_close(G_IO_STREAM(in->connection), nullptr, nullptr);
    }
    g_object_unref(stream);
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
  } else {
    // The socket itself: a TLS goodbye here could wait on a client that reads nothing.
    g_io_stream_close(G_IO_STREAM(in->connection), nullptr, nullptr);
  }
  if (in->tls) g_object_unref(in->tls);
  g_object_unref(in->cancellable);
  g_object_unref(in->connection);
  delete in;
}

namespace {
std::string address_key(GSocketAddress* address) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
  char* host = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address)));
  std::string key = std::string(host) + "#" + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address)));
  g_free(host);
  return key;
}
}  // namespace

// Connections handed to the server by their peer's address and port, so that a message can find
// its socket (the server knows only the stream). Entries go when the socket is gone.
void App::remember_connection(GSocketAddress* remote, GSocketConnection* connection) {
  const std::string key = address_key(remote);
  if (key.empty()) return;
  GSocket* socket = g_socket_connection_get_socket(connection);
  connections_[key] = socket;
  struct Forget {
    App* app;
    std::string key;
    GSocket* socket;
  };
  g_object_weak_ref(
      G_OBJECT(socket),
      [](gpointer data, GObject*) {
        std::unique_ptr<Forget> forget(static_cast<Forget*>(data));
        auto it = forget->app->connections_.find(forget->key);
        if (it != forget->app->connections_.end() && it->second == forget->socket) forget->app->connections_.erase(it);
      },
      new Forget{this, key, socket});
}

void App::set_cors(SoupServerMessage* msg) {
  const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Vary", "Origin");
  if (!origin) return;
  for (const auto& allowed : settings_.allowed_origins) {
    if (allowed == origin) {
      soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin);
      return;
    }
  }
}

void App::on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  static_cast<App*>(self)->early(msg);
}

void App::early(SoupServerMessage* msg) {
  // Responses go out as a header write and a body write; TCP_NODELAY keeps Nagle's
  // algorithm from holding the second back until the first is acknowledged.
  if (GSocket* socket = soup_server_message_get_socket(msg)) {
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  } else if (auto it = connections_.find(address_key(soup_server_message_get_remote_address(msg)));
             it != connections_.end()) {
    // Accepted by on_incoming: the sync service cuts a stream off through this socket.
    g_object_set_data_full(G_OBJECT(msg), "velmora-socket", g_object_ref(it->second), g_object_unref);
  }
  set_cors(msg);
  // Connections are accepted here rather than by the HTTP library's own listener, and the library
  // then ends each one after its answer. Saying so keeps a client from sending its next request
  // down a connection that is already closing, which fails it without an answer.
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const auto length = soup_message_headers_get_content_length(headers);
  const std::size_t limit = body_limit(msg);
  g_object_set_data(G_OBJECT(msg), "velmora-body-limit", reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(limit)));
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::uint64_t>(length) > limit) {
    // The body is still read off the connection, but nothing of it is kept.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    set_json(msg, 413, {{"ok", false}, {"error", "body too large"}});
    return;
  }
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED)
    g_signal_connect(msg, "got-chunk", G_CALLBACK(on_body_chunk), this);
}

// The largest body a request may send, decided from its headers before the body is read.
std::size_t App::body_limit(SoupServerMessage* msg) {
  const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
  const char* authorization =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  bool signed_in = false;
  if (authorization && path) {
    try {
      if (std::strncmp(path, "/powersync/", 11) == 0) {
        signed_in = std::holds_alternative<SyncClaims>(sync_->authenticate(authorization));
      } else if (std::strncmp(authorization, "Bearer ", 7) == 0) {
        signed_in = accounts_.find_session(trim(authorization + 7)).has_value();
      }
    } catch (const std::exception& error) {
      // A session is only written here when it is over (its member switched off) and that
      // write met the lock: not signed in, as the route will find too.
      if (!met_lock()) log::error(kLog, std::string("body limit: ") + error.what());
    }
    db_.reset_all();
  }
  if (!signed_in) return std::min(settings_.max_body_bytes, kUnauthenticatedBodyBytes);
  if (path && std::strcmp(path, "/api/powersync/write") == 0) return settings_.max_body_bytes;
  return std::min(settings_.max_body_bytes, kSignedInBodyBytes);
}

void App::on_body_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer self) {
  auto* app = static_cast<App*>(self);
  auto total = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(msg), "velmora-body-size"));
  total += g_bytes_get_size(chunk);
  g_object_set_data(G_OBJECT(msg), "velmora-body-size", reinterpret_cast<gpointer>(total));
  const auto limit = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(msg), "velmora-body-limit"));
  if (total > std::min<std::uint64_t>(limit, app->settings_.max_body_bytes) && soup_server_message_get_status(msg) == 0) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_truncate(body);
    set_json(msg, 413, {{"ok", false}, {"error", "body too large"}});
  }
}

void App::hash_worker(gpointer data, gpointer) {
  auto* job = static_cast<HashJob*>(data);
  job->matches = verify_password(job->encoded, job->password);
  sodium_memzero(job->password.data(), job->password.size());
  g_idle_add(
      [](gpointer p) -> gboolean {
        std::unique_ptr<HashJob> finished(static_cast<HashJob*>(p));
        finished->done(finished->matches);
        return G_SOURCE_REMOVE;
      },
      job);
}

void App::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer self) {
  auto* app = static_cast<App*>(self);
  const auto started = std::chrono::steady_clock::now();
  const std::string method = soup_server_message_get_method(msg);
  app->route(msg, path, query);
  app->db_.reset_all();
  const guint status = soup_server_message_get_status(msg);
  // Status 0: the answer comes later (sign-in), and is logged there.
  if (status != 0 && (app->settings_.log_requests || status >= 500)) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log::info(kLog, method + " " + path + " " + std::to_string(status) + " " + std::to_string(ms) + "ms");
  }
}

// The routes, built once: a path with one method each, run by a member function.
struct App::Route {
  const char* path;
  const char* method;
  void (App::*run)(Request&, const std::shared_ptr<Reply>&);
};

const std::vector<App::Route>& App::routes() {
  static const std::vector<Route> table = {
      {"/api/desktop/login", "POST", &App::login},
      {"/api/desktop/workspaces", "GET", &App::list_workspaces},
      {"/api/desktop/switch", "POST", &App::switch_workspace},
      {"/api/desktop/notifications", "GET", &App::list_notifications},
      {"/api/desktop/notifications", "POST", &App::mark_notifications},
      {"/api/powersync/token", "GET", &App::issue_sync_token},
      {"/api/powersync/write", "POST", &App::upload},
      {"/powersync/sync/stream", "POST", &App::sync_stream},
      {"/powersync/write-checkpoint2.json", "GET", &App::write_checkpoint},
  };
  return table;
}

void App::route(SoupServerMessage* msg, const char* raw_path, GHashTable* query) {
  auto request = std::make_shared<Request>();
  request->msg = msg;
  request->method = soup_server_message_get_method(msg);
  request->path = raw_path ? raw_path : "";
  request->query = query ? g_hash_table_ref(query) : nullptr;
  GBytes* body_bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  if (body_bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body_bytes, &size));
    if (data) request->body.assign(data, size);
    g_bytes_unref(body_bytes);
  }
  request->authorization =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  if (request->authorization && std::strncmp(request->authorization, "Bearer ", 7) == 0)
    request->bearer = trim(request->authorization + 7);

  auto reply = std::make_shared<Reply>(msg);
  if (nested_too_deep(request->body)) {
    reply->json(400, {{"ok", false}, {"error", "body nested too deeply"}});
    return;
  }
  dispatch(request, reply);
}

// Runs the request's route. Again, later, when one of its writes met the write lock of an
// upload: routes write only as their last step before answering, so running one again from
// the start does nothing twice.
void App::dispatch(const std::shared_ptr<Request>& request, const std::shared_ptr<Reply>& reply) {
  SoupServerMessage* msg = request->msg;
  const auto& path = request->path;
  const auto& method = request->method;
  bool path_known = false;
  bool matched = false;
  std::string allowed;
  met_lock_ = false;
  try {
    for (const auto& r : routes()) {
      if (path != r.path) continue;
      path_known = true;
      allowed += (allowed.empty() ? "" : ", ") + std::string(r.method);
      if (method == r.method && !matched) {
        matched = true;
        (this->*r.run)(*request, reply);
      }
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    if (!path_known) {
      reply->json(404, {{"ok", false}, {"error", "Not found"}});
    } else if (!matched && method == "OPTIONS") {
      // Preflight. The early handler has already allowed the origin, if it is ours.
      if (soup_message_headers_get_one(headers, "Access-Control-Allow-Origin")) {
        soup_message_headers_replace(headers, "Access-Control-Allow-Methods", (allowed + ", OPTIONS").c_str());
        soup_message_headers_replace(headers, "Access-Control-Allow-Headers",
                                     "Authorization, Content-Type, x-user-agent");
        soup_message_headers_replace(headers, "Access-Control-Max-Age", "600");
        soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
        reply->hand_over();
      } else {
        reply->json(403, {{"ok", false}, {"error", "origin not allowed"}});
      }
    } else if (!matched) {
      soup_message_headers_replace(headers, "Allow", (allowed + ", OPTIONS").c_str());
      reply->json(405, {{"ok", false}, {"error", "Method not allowed"}});
    }
  } catch (const std::exception& error) {
    db_.reset_all();
    const std::int64_t now = monotonic_ms();
    if (met_lock() && !reply->sent()) {
      if (!request->locked_since) request->locked_since = now;
      if (now - request->locked_since < kLockGiveUpMs) {
        when_unlocked([this, request, reply] {
          dispatch(request, reply);
          db_.reset_all();
        });
      } else {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After", "1");
        reply->json(503, {{"ok", false}, {"error", "Busy, try again shortly"}});
      }
    } else {
      log::error(kLog, method + " " + path + ": " + error.what());
      reply->json(500, {{"ok", false}, {"error", "internal error"}});
    }
  }
  if (!reply->sent()) reply->wait();
}

int App::on_locked(void* self, int) {
  static_cast<App*>(self)->met_lock_ = true;
  return 0;  // do not wait
}

void App::when_unlocked(std::function<void()> again) {
  unlock_waiters_.push_back(std::move(again));
  // Also on a timer: the lock may be another process's, and an upload's result may already be
  // on its way to the main loop.
  if (!unlock_timer_)
    unlock_timer_ = g_timeout_add(
        kLockRetryMs,
        [](gpointer self) -> gboolean {
          auto* app = static_cast<App*>(self);
          app->unlock_timer_ = 0;
          app->run_unlock_waiters();
          return G_SOURCE_REMOVE;
        },
        this);
}

void App::run_unlock_waiters() {
  auto waiting = std::exchange(unlock_waiters_, {});
  for (auto& again : waiting) again();  // one that meets the lock again waits again
}

// ---- request helpers: each answers the request itself when it returns nothing ----------------

std::optional<Session> App::session(Request& request, Reply& reply) {
  auto found = accounts_.find_session(request.bearer);
  if (!found) reply.json(401, {{"ok", false}, {"error", "Unauthorized"}});
  return found;
}

std::optional<Json> App::parse_object(Request& request, Reply& reply) {
  auto value = Json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    reply.json(400, {{"ok", false}, {"error", "body must be a JSON object"}});
    return std::nullopt;
  }
  return value;
}

// The member behind the session, for the sync token and the write API; a 401 when there is none.
std::optional<SessionUser> App::session_member(Request& request, Reply& reply) {
  auto s = session(request, reply);
  if (!s) return std::nullopt;
  auto user = accounts_.session_user(s->user_id);
  if (!user) reply.json(401, {{"ok", false}, {"error", "Unauthorized"}});
  return user;
}

// The claims of a sync token; a 401 in the sync service's own error shape when it is refused.
std::optional<SyncClaims> App::sync_claims(Request& request, Reply& reply) {
  auto claims = sync_->authenticate(request.authorization);
  if (const auto* failure = std::get_if<AuthFailure>(&claims)) {
    reply.json(401, failure->to_json());
    return std::nullopt;
  }
  return std::get<SyncClaims>(claims);
}

// ---- routes ----------------------------------------------------------------------------------

void App::list_workspaces(Request& request, const std::shared_ptr<Reply>& reply) {
  if (auto s = session(request, *reply)) reply->json(200, {{"workspaces", accounts_.workspaces(s->account_id)}});
}

void App::switch_workspace(Request& request, const std::shared_ptr<Reply>& reply) {
  auto s = session(request, *reply);
  if (!s) return;
  auto body = parse_object(request, *reply);
  if (!body) return;
  const auto target = body->find("userId");
  if (target == body->end() || !target->is_string()) {
    reply->json(400, {{"ok", false}, {"error", "userId is required"}});
    return;
  }
  const std::string user_id = *target;
  if (!accounts_.is_linked(s->account_id, user_id)) {
    reply->json(403, {{"ok", false}, {"error", "Not linked"}});
    return;
  }
  accounts_.remember_workspace(s->account_id, user_id);
  const auto user = accounts_.session_user(user_id);
  if (!user) throw std::runtime_error("session user vanished");
  reply->json(200, {{"ok", true}, {"token", accounts_.open_session(s->account_id, user_id)}, {"user", user->to_json()}});
}

void App::list_notifications(Request& request, const std::shared_ptr<Reply>& reply) {
  if (auto s = session(request, *reply)) reply->json(200, notifications_.list(s->user_id));
}

void App::mark_notifications(Request& request, const std::shared_ptr<Reply>& reply) {
  auto s = session(request, *reply);
  if (!s) return;
  auto body = parse_object(request, *reply);
  if (!body) return;
  const auto id = body->find("id");
  if (id == body->end()) {
    notifications_.mark_all_read(s->user_id);
    reply->json(200, {{"ok", true}});
  } else if (!id->is_string()) {
    reply->json(400, {{"ok", false}, {"error", "id must be a string"}});
  } else if (notifications_.mark_read(s->user_id, *id)) {
    reply->json(200, {{"ok", true}});
  } else {
    reply->json(404, {{"ok", false}, {"error", "Not found"}});
  }
}

void App::issue_sync_token(Request& request, const std::shared_ptr<Reply>& reply) {
  const auto user = session_member(request, *reply);
  if (!user) return;
  const std::int64_t now = now_seconds();
  const SyncClaims claims{user->id, user->organization_id, now, now + settings_.sync_token_ttl_seconds};
  reply->json(200, {{"token", sign_sync_token(sync_->key(), claims)}});
}

// The member and their role are read here; the body is parsed, checked and applied on the
// upload thread, and the answer comes back to the main loop (finish_upload).
void App::upload(Request& request, const std::shared_ptr<Reply>& reply) {
  const auto user = session_member(request, *reply);
  if (!user) return;
  const Writer writer{user->organization_id, user->id, user->role};
  if (!upload_pool_) {
    auto outcome = write_api_.apply(writer, request.body);
    if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
      reply->json(refusal->status, refusal->to_json());
      return;
    }
    const auto& result = std::get<UploadResult>(outcome);
    sync_->buckets_changed(rows_.take_touched_buckets());
    reply->json(200, {{"ok", true}, {"ops", result.ops}, {"changed", result.changed}});
    return;
  }
  auto* job = new UploadJob;
  job->app = this;
  job->writer = writer;
  job->body = std::move(request.body);
  job->reply = reply;
  job->started = std::chrono::steady_clock::now();
  g_thread_pool_push(upload_pool_, job, nullptr);
}

void App::upload_worker(gpointer data, gpointer self) {
  auto* job = static_cast<UploadJob*>(data);
  auto* app = static_cast<App*>(self);
  try {
    if (!app->uploads_) app->uploads_ = std::make_unique<Uploads>(app->database_path_);
    job->outcome = app->uploads_->api.apply(job->writer, job->body);
    job->buckets = app->uploads_->rows.take_touched_buckets();
  } catch (const std::exception& error) {
    job->error = error.what();
    if (app->uploads_) app->uploads_->rows.take_touched_buckets();
  }
  if (app->uploads_) app->uploads_->db.reset_all();
  std::string().swap(job->body);
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* job = static_cast<UploadJob*>(p);
        job->app->finish_upload(job);
        return G_SOURCE_REMOVE;
      },
      job);
}

// On the main loop, in the order the uploads were applied.
void App::finish_upload(UploadJob* job) {
  std::unique_ptr<UploadJob> done(job);
  int status = 200;
  if (!job->error.empty()) {
    status = 500;
    log::error(kLog, "POST /api/powersync/write: " + job->error);
    job->reply->json(status, {{"ok", false}, {"error", "internal error"}});
  } else if (const auto* refusal = std::get_if<Refusal>(&job->outcome)) {
    status = refusal->status;
    job->reply->json(status, refusal->to_json());
  } else {
    const auto& result = std::get<UploadResult>(job->outcome);
    sync_->buckets_changed(job->buckets);
    job->reply->json(200, {{"ok", true}, {"ops", result.ops}, {"changed", result.changed}});
  }
  if (settings_.log_requests || status >= 500) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - job->started).count();
    log::info(kLog, "POST /api/powersync/write " + std::to_string(status) + " " + std::to_string(ms) + "ms");
  }
  db_.reset_all();
  // The lock is free now (unless the next upload has taken it already): writes that met it go.
  run_unlock_waiters();
  db_.reset_all();
}

void App::sync_stream(Request& request, const std::shared_ptr<Reply>& reply) {
  const auto claims = sync_claims(request, *reply);
  if (!claims) return;
  const Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    reply->json(400, {{"error", {{"code", "PSYNC_S2002"}, {"status", 400}, {"description", "body must be a JSON object"}}}});
    return;
  }
  reply->hand_over();
  sync_->open_stream(request.msg, *claims, body);
}

void App::write_checkpoint(Request& request, const std::shared_ptr<Reply>& reply) {
  const auto claims = sync_claims(request, *reply);
  if (!claims) return;
  const char* client_id = request.query ? static_cast<const char*>(g_hash_table_lookup(request.query, "client_id")) : nullptr;
  if (!client_id || !*client_id || std::strlen(client_id) > 128) {
    reply->json(400, {{"error", {{"code", "PSYNC_S2002"}, {"status", 400}, {"description", "client_id is required"}}}});
    return;
  }
  const auto value = sync_->create_write_checkpoint(*claims, client_id);
  reply->json(200, {{"data", {{"write_checkpoint", std::to_string(value)}}}});
}

void App::login(Request& request, const std::shared_ptr<Reply>& reply) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("email") || !body["email"].is_string() ||
      !body.contains("password") || !body["password"].is_string()) {
    reply->json(400, {{"ok", false}, {"error", "email and password are required"}});
    return;
  }
  const std::string email = trim(body["email"].get<std::string>());
  // Throttled and queued alike whether the address has an account or not: the answer and its
  // timing tell nothing about which addresses exist.
  const std::int64_t now = monotonic_ms();
  const std::string account_key = "e:" + email;
  const char* host = soup_server_message_get_remote_host(request.msg);
  const std::string address_key = std::string("a:") + (host ? host : "");
  const std::int64_t wait = std::max(throttle_->by_account.wait_ms(account_key, now), throttle_->by_address.wait_ms(address_key, now));
  if (wait > 0) {
    soup_message_headers_replace(soup_server_message_get_response_headers(request.msg), "Retry-After",
                                 std::to_string((wait + 999) / 1000).c_str());
    reply->json(429, {{"ok", false}, {"error", "Too many attempts"}});
    return;
  }
  if (g_thread_pool_unprocessed(hash_pool_) >= kMaxQueuedHashes) {
    soup_message_headers_replace(soup_server_message_get_response_headers(request.msg), "Retry-After", "1");
    reply->json(503, {{"ok", false}, {"error", "Busy, try again shortly"}});
    return;
  }
  const auto account = email.empty() ? std::nullopt : accounts_.find_account(email);
  auto* job = new HashJob{account ? account->password_hash : dummy_password_hash_, body["password"].get<std::string>(),
                          false, {}};
  const std::string account_id = account ? account->account_id : std::string();
  job->done = [this, reply, account_id, account_key, address_key](bool matches) {
    if (!matches || account_id.empty()) {
      throttle_->by_account.failed(account_key, monotonic_ms());
      throttle_->by_address.failed(address_key, monotonic_ms());
      reply->json(401, {{"ok", false}, {"error", "Invalid credentials"}});
      if (settings_.log_requests) log::info(kLog, "POST /api/desktop/login 401");
      return;
    }
    throttle_->by_account.succeeded(account_key);
    open_signed_in(reply, account_id, 0);
  };
  g_thread_pool_push(hash_pool_, job, nullptr);
}

// The session of a sign-in whose password matched. Its write may meet the write lock of an
// upload: then it is made again when the lock is free.
void App::open_signed_in(const std::shared_ptr<Reply>& reply, const std::string& account_id,
                         std::int64_t locked_since) {
  int status = 200;
  met_lock_ = false;
  try {
    if (const auto user_id = accounts_.default_user(account_id); !user_id) {
      status = 403;
      reply->json(status, {{"ok", false}, {"error", "No workspace"}});
    } else {
      const auto user = accounts_.session_user(*user_id);
      const std::string token = accounts_.open_session(account_id, *user_id);
      reply->json(status, {{"ok", true}, {"token", token}, {"user", user->to_json()}});
    }
  } catch (const std::exception& error) {
    db_.reset_all();
    const std::int64_t now = monotonic_ms();
    if (met_lock() && (!locked_since || now - locked_since < kLockGiveUpMs)) {
      const std::int64_t since = locked_since ? locked_since : now;
      when_unlocked([this, reply, account_id, since] { open_signed_in(reply, account_id, since); });
      return;
    }
    status = 500;
    log::error(kLog, std::string("login: ") + error.what());
    reply->json(status, {{"ok", false}, {"error", "internal error"}});
  }
  if (settings_.log_requests) log::info(kLog, "POST /api/desktop/login " + std::to_string(status));
  db_.reset_all();
}

}  // namespace velmora::server

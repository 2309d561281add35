#include "sync/sync_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <mutex>
#include <random>
#include <vector>

#include "base/log.h"
#include "sync/glib_handles.h"
#include "sync/line_splitter.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "dev"
#endif

namespace velmora::sync {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Result<Credentials> make_credentials(std::string endpoint, std::string token) {
  auto bad = [](std::string_view text) {
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7f) return true;
    return false;
  };
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  bool http = endpoint.rfind("http://", 0) == 0 || endpoint.rfind("https://", 0) == 0;
  if (!http || endpoint.find_first_of(" \t") != std::string::npos || bad(endpoint) || endpoint.size() > 2048)
    return store::error("sync.credentials", "the sync endpoint must be an http(s) URL");
  if (token.empty()) return store::error("sync.credentials", "Not signed in");
  if (bad(token) || token.find(' ') != std::string::npos || token.size() > 16384)
    return store::error("sync.credentials", "the sync token has characters a header cannot carry");
  return Credentials{std::move(endpoint), std::move(token)};
}

namespace {

using glib::GErrorHandle;
using glib::GObjectHandle;
using glib::Mailbox;
using glib::take_text;
using glib::Timer;

milliseconds jittered(milliseconds delay) {
  static thread_local std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> factor(0.9, 1.1);
  return milliseconds(static_cast<std::int64_t>(static_cast<double>(delay.count()) * factor(random)));
}

std::optional<Json> optional_text(const std::optional<std::string>& text) {
  if (!text) return Json(nullptr);
  return Json(*text);
}

}  // namespace

struct SyncClient::Impl {
  Impl(std::shared_ptr<store::Database> db, bridge::EventSink sink, ClientOptions o)
      : database(std::move(db)), events(std::move(sink)), options(o), context(g_main_context_new()),
        loop(g_main_loop_new(context, FALSE)), mailbox(std::make_shared<Mailbox>(context)) {}
  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // ---- state (sync thread only, except the constant members) --------------------------------
  std::shared_ptr<store::Database> database;
  bridge::EventSink events;
  ClientOptions options;
  GMainContext* context;
  GMainLoop* loop;
  std::shared_ptr<Mailbox> mailbox;
  std::uint64_t listener = 0;

  GObjectHandle<SoupSession> session;
  std::unique_ptr<Engine> engine;
  std::optional<Error> open_error;

  bool active = false;  // connect() was called and no disconnect() since
  Json parameters = Json::object();
  bool connected = false;
  bool connecting = false;
  bool uploading = false;
  std::optional<std::string> download_error;
  std::optional<std::string> upload_error;
  std::string last_pushed;

  // Iteration (invariant 10): callbacks of an older iteration find another number and stop.
  std::uint64_t iteration = 0;
  GObjectHandle<GCancellable> stream_cancellable;
  GObjectHandle<GInputStream> stream;
  LineSplitter splitter{kMaxLineBytes};
  Timer retry_timer;
  Timer idle_timer;
  Timer flush_timer;
  Clock::time_point last_activity{};

  // Credentials.
  std::optional<Credentials> credentials;
  std::int64_t credentials_request = 0;
  bool credentials_asked = false;
  std::vector<std::function<void(Status)>> credentials_waiters;
  Timer credentials_timer;

  // Uploads (invariant 11).
  bool upload_busy = false;
  std::int64_t upload_request = 0;
  std::int64_t upload_first_id = 0;
  Timer upload_timer;
  Timer upload_answer_timer;
  Clock::time_point last_upload_round{};
  std::uint64_t upload_generation = 0;
  GObjectHandle<GCancellable> upload_cancellable;

  int in_flight = 0;  // libsoup/GIO calls whose callbacks have not run yet

  // ---- lifecycle ----------------------------------------------------------------------------

  void run() {
    g_main_context_push_thread_default(context);
    session = GObjectHandle<SoupSession>(soup_session_new_with_options("timeout", 0, "idle-timeout", 60, nullptr));
    (void)ensure_open();  // logged; connect and status try again
    g_main_loop_run(loop);
    // Ending: nothing new comes in; what is under way is cancelled and allowed to call back.
    stop_everything();
    while (in_flight > 0) g_main_context_iteration(context, TRUE);
    engine.reset();
    session.reset();
    g_main_context_pop_thread_default(context);
  }

  Status ensure_open() {
    if (engine && engine->is_open()) return {};
    EngineOptions engine_options;
    engine_options.busy_timeout_ms = options.busy_timeout_ms;
    auto e = std::make_unique<Engine>(*database, engine_options);
    if (auto s = e->open(); !s) {
      log::error("sync", "cannot open the sync state of " + database->name() + ": " + s.error().message);
      open_error = s.error();
      return s;
    }
    engine = std::move(e);
    open_error.reset();
    push_status();
    return {};
  }

  void stop_everything() {
    active = false;
    end_stream();
    retry_timer.stop();
    idle_timer.stop();
    stop_uploads();
    fail_credentials_waiters(store::error("sync.disconnected", "disconnected"));
    credentials_timer.stop();
    ++credentials_request;
    credentials_asked = false;
    connected = false;
    connecting = false;
    uploading = false;
  }

  // ---- status -------------------------------------------------------------------------------

  Json status_json() const {
    EngineStatus e = engine ? engine->status() : EngineStatus{};
    Json progress = nullptr;
    if (e.progress) progress = {{"downloadedOperations", e.progress->downloaded}, {"totalOperations", e.progress->total}};
    return {
        {"connected", connected},
        {"connecting", connecting},
        {"hasSynced", e.has_synced},
        {"lastSyncedAt", e.last_synced_at_us ? Json(*e.last_synced_at_us / 1000) : Json(nullptr)},
        {"dataFlowStatus",
         {{"uploading", uploading},
          {"downloading", e.downloading},
          {"downloadError", *optional_text(download_error)},
          {"uploadError", *optional_text(upload_error)}}},
        {"downloadProgress", std::move(progress)},
    };
  }

  void push_status() {
    Json status = status_json();
    std::string text = status.dump();
    if (text == last_pushed) return;
    last_pushed = std::move(text);
    events("db.status", Json{{"db", database->name()}, {"status", std::move(status)}}.dump());
  }

  // ---- credentials --------------------------------------------------------------------------

  void with_credentials(std::function<void(Status)> then) {
    if (credentials) return then(Status());
    credentials_waiters.push_back(std::move(then));
    if (credentials_asked) return;
    credentials_asked = true;
    ask_page_for_credentials();
  }

  // An event to the page under a new request id; only that id's answer is taken.
  void ask_page_for_credentials() {
    std::int64_t request = ++credentials_request;
    credentials_timer.start(context, options.page_answer_timeout, [this, request] {
      if (request != credentials_request) return;
      credentials_asked = false;
      fail_credentials_waiters(store::error("sync.credentials", "the page did not answer the credentials request"));
    });
    events("db.credentialsNeeded", Json{{"db", database->name()}, {"request", request}}.dump());
  }

  void ask_page_to_upload() {
    std::int64_t request = ++upload_request;
    upload_answer_timer.start(context, options.page_answer_timeout, [this, request] {
      if (request != upload_request) return;
      ++upload_request;
      upload_busy = false;
      upload_failed("the page did not answer the upload request");
    });
    events("db.uploadNeeded", Json{{"db", database->name()}, {"request", request}}.dump());
  }

  void fail_credentials_waiters(Error error) {
    auto waiters = std::move(credentials_waiters);
    credentials_waiters.clear();
    for (auto& w : waiters) w(error);
  }

  void on_credentials(std::int64_t request, Result<Credentials> answer) {
    if (request != credentials_request || !credentials_asked) return;  // stale (invariant 12)
    credentials_asked = false;
    credentials_timer.stop();
    if (!answer) {
      log::warn("sync", "fetchCredentials failed: " + answer.error().message);
      return fail_credentials_waiters(answer.error());
    }
    credentials = std::move(answer.value());
    auto waiters = std::move(credentials_waiters);
    credentials_waiters.clear();
    for (auto& w : waiters) w(Status());
  }

  // ---- the stream ---------------------------------------------------------------------------

  void start_iteration() {
    if (!active) return;
    end_stream();
    connecting = true;
    push_status();
    std::uint64_t it = iteration;
    with_credentials([this, it](Status s) {
      if (it != iteration || !active) return;
      if (!s) return end_iteration(s.error(), false);
      send_stream_request();
    });
  }

  struct Call {
    Impl* impl;
    std::uint64_t iteration;
    GObjectHandle<SoupMessage> message;
  };

  void send_stream_request() {
    std::string url = credentials->endpoint + "/sync/stream";
    GObjectHandle<SoupMessage> message(soup_message_new("POST", url.c_str()));
    if (!message) return end_iteration(store::error("sync.credentials", "the sync endpoint is not a valid URL"), false);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(headers, "Authorization", ("Token " + credentials->token).c_str());
    // The service may prefer BSON; this client reads NDJSON only, and says so.
    soup_message_headers_replace(headers, "Accept", "application/x-ndjson");
    soup_message_headers_replace(headers, "x-user-agent", "velmora-crm-desktop/" VELMORA_VERSION);
    std::string body = engine->request_body(parameters);
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message.get(), "application/json", bytes);
    g_bytes_unref(bytes);
    engine->begin_iteration();
    splitter.reset();
    stream_cancellable = GObjectHandle<GCancellable>(g_cancellable_new());
    auto* call = new Call{this, iteration, GObjectHandle<SoupMessage>(SOUP_MESSAGE(g_object_ref(message.get())))};
    ++in_flight;
    soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, stream_cancellable.get(),
                            &Impl::on_stream_response, call);
  }

  static void on_stream_response(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    Impl* self = call->impl;
    --self->in_flight;
    GErrorHandle error;
    GObjectHandle<GInputStream> in(soup_session_send_finish(SOUP_SESSION(source), result, &error.e));
    if (call->iteration != self->iteration || !self->active) return;
    if (!in) return self->end_iteration(store::error("sync.network", "sync stream: " + error.message()), false);
    guint status = soup_message_get_status(call->message.get());
    if (status < 200 || status > 299) {
      if (status == 401) self->credentials.reset();  // the next attempt fetches new ones (invariant 10)
      return self->read_error_body(std::move(in), status);
    }
    const char* type = soup_message_headers_get_content_type(soup_message_get_response_headers(call->message.get()), nullptr);
    if (type && std::string_view(type) == "application/vnd.powersync.bson-stream")
      return self->end_iteration(store::error("sync.protocol", "the service answered BSON; this client reads NDJSON only"), false);
    self->connected = true;
    self->connecting = false;
    self->download_error.reset();  // the service answers again: whatever failed before is over
    self->stream = std::move(in);
    self->last_activity = Clock::now();
    self->arm_idle_check();
    self->push_status();
    self->schedule_upload();  // changes made while offline go out now
    self->read_next();
  }

  void read_error_body(GObjectHandle<GInputStream> in, guint status) {
    struct ErrorRead {
      Impl* impl;
      std::uint64_t iteration;
      guint status;
      GObjectHandle<GInputStream> in;
    };
    auto* read = new ErrorRead{this, iteration, status, std::move(in)};
    ++in_flight;
    g_input_stream_read_bytes_async(
        read->in.get(), 4096, G_PRIORITY_DEFAULT, stream_cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<ErrorRead> read(static_cast<ErrorRead*>(data));
          Impl* self = read->impl;
          --self->in_flight;
          GErrorHandle error;
          std::string body = take_text(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error.e));
          if (read->iteration != self->iteration || !self->active) return;
          for (auto& c : body)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
          self->end_iteration(store::error(read->status == 401 ? "sync.unauthorized" : "sync.http",
                                           "sync stream: HTTP " + std::to_string(read->status) +
                                               (body.empty() ? "" : ": " + body.substr(0, 300))),
                              false);
        },
        read);
  }

  void read_next() {
    auto* call = new Call{this, iteration, {}};
    ++in_flight;
    g_input_stream_read_bytes_async(stream.get(), 256 * 1024, G_PRIORITY_DEFAULT, stream_cancellable.get(),
                                    &Impl::on_stream_bytes, call);
  }

  static void on_stream_bytes(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    Impl* self = call->impl;
    --self->in_flight;
    GErrorHandle error;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error.e);
    if (call->iteration != self->iteration || !self->active) {
      if (bytes) g_bytes_unref(bytes);
      return;
    }
    if (!bytes) return self->end_iteration(store::error("sync.network", "sync stream: " + error.message()), false);
    gsize size = 0;
    auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    self->last_activity = Clock::now();
    std::optional<Step> stop;
    auto on_line = [self, &stop](std::string_view line) {
      Step step = self->engine->handle_text(line);
      if (step.applied) self->download_error.reset();  // a checkpoint got through: the last error is over
      if (step.next == Next::proceed) return true;
      stop = std::move(step);
      return false;
    };
    bool go_on;
    if (size == 0) {
      go_on = self->splitter.finish(on_line);
      if (go_on) stop = Step{Next::end_with_retry, store::error("sync.ended", "the service ended the stream"), false};
    } else {
      go_on = self->splitter.feed(std::string_view(p, size), on_line);
    }
    g_bytes_unref(bytes);
    if (!stop && self->splitter.too_long()) {
      log::warn("sync", "Sync protocol error: a line longer than the limit");
      stop = Step{Next::end_with_retry, protocol_error("a line longer than the limit"), false};
    }
    if (stop) return self->act_on(*stop);
    if (self->engine->has_unflushed_data()) {
      // Data lines are batched while they keep coming; a pause in the stream commits them.
      std::uint64_t it = self->iteration;
      self->flush_timer.start(self->context, milliseconds(30), [self, it] {
        if (it != self->iteration) return;
        if (auto s = self->engine->flush(); !s) self->end_iteration(s.error(), false);
      });
    }
    self->push_status();
    self->read_next();
  }

  void act_on(const Step& step) {
    switch (step.next) {
      case Next::proceed: return;
      case Next::end_with_retry: return end_iteration(step.error, false);
      case Next::reconnect_now:
        credentials.reset();
        return end_iteration(std::nullopt, true);
      case Next::token_expired:
        credentials.reset();
        return end_iteration(step.error, false);
    }
  }

  void end_stream() {
    ++iteration;
    flush_timer.stop();
    if (engine && engine->has_unflushed_data())
      if (auto s = engine->flush(); !s) log::warn("sync", "data lines of the stream were not kept: " + s.error().message);
    if (stream_cancellable) g_cancellable_cancel(stream_cancellable.get());
    stream_cancellable.reset();
    stream.reset();
    idle_timer.stop();
  }

  // Ends this iteration and plans the next (invariant 10).
  void end_iteration(std::optional<Error> error, bool immediately) {
    end_stream();
    if (error) {
      if (error->code != "sync.ended") log::warn("sync", error->message);
      else log::info("sync", error->message);
      download_error = error->message;
    }
    if (immediately) {
      connecting = true;
    } else {
      connected = false;
      connecting = false;
      upload_timer.stop();
    }
    push_status();
    if (!active) return;
    retry_timer.start(context, immediately ? milliseconds(0) : jittered(options.retry_delay), [this] { start_iteration(); });
  }

  void arm_idle_check() {
    std::uint64_t it = iteration;
    idle_timer.start(context, milliseconds(std::min<std::int64_t>(5000, options.idle_timeout.count())), [this, it] {
      if (it != iteration) return;
      if (Clock::now() - last_activity >= options.idle_timeout)
        return end_iteration(store::error("sync.network", "no data from the sync service for " +
                                                              std::to_string(options.idle_timeout.count() / 1000) + " s"),
                             false);
      arm_idle_check();
    });
  }

  // ---- uploads ------------------------------------------------------------------------------

  void stop_uploads() {
    upload_timer.stop();
    upload_answer_timer.stop();
    ++upload_request;
    ++upload_generation;
    if (upload_cancellable) g_cancellable_cancel(upload_cancellable.get());
    upload_cancellable.reset();
    upload_busy = false;
  }

  void schedule_upload() {
    if (!active || !connected || upload_busy || upload_timer.active() || !engine) return;
    auto wait = std::chrono::duration_cast<milliseconds>(last_upload_round + options.upload_throttle - Clock::now());
    upload_timer.start(context, std::max(milliseconds(0), wait), [this] { upload_round(); });
  }

  void retry_upload_later() {
    upload_busy = false;
    uploading = false;
    push_status();
    if (!active) return;
    upload_timer.start(context, jittered(options.retry_delay), [this] { upload_round(); });
  }

  void upload_failed(const std::string& message) {
    log::warn("sync", "upload: " + message);
    upload_error = message;
    retry_upload_later();
  }

  void upload_round() {
    if (upload_busy) return;
    if (!active || !connected) {
      // Offline: the round waits for the next connection, which starts one.
      if (uploading) {
        uploading = false;
        push_status();
      }
      return;
    }
    last_upload_round = Clock::now();
    auto count = engine->queue_count();
    if (!count) return upload_failed(count.error().message);
    if (count.value() > 0) {
      auto first = engine->first_queued_id();
      if (!first) return upload_failed(first.error().message);
      upload_first_id = first.value();
      upload_busy = true;
      uploading = true;
      push_status();
      ask_page_to_upload();
      return;
    }
    auto needed = engine->write_checkpoint_needed();
    if (!needed) return upload_failed(needed.error().message);
    if (needed.value()) return request_write_checkpoint();
    if (uploading) {
      uploading = false;
      push_status();
    }
  }

  void on_upload_answer(std::int64_t request, Status outcome) {
    if (request != upload_request || !upload_busy) return;  // stale (invariant 12)
    upload_answer_timer.stop();
    upload_busy = false;
    if (!outcome) return upload_failed("uploadData: " + outcome.error().message);
    upload_error.reset();
    auto first = engine->first_queued_id();
    if (!first) return upload_failed(first.error().message);
    if (first.value() != 0 && first.value() == upload_first_id)
      return upload_failed("Delaying due to previously encountered CRUD item.");
    upload_round();  // the next transaction at once, or the write checkpoint once drained
  }

  void request_write_checkpoint() {
    auto seen = engine->last_queued_id();
    if (!seen) return upload_failed(seen.error().message);
    upload_busy = true;
    uploading = true;
    push_status();
    std::uint64_t generation = ++upload_generation;
    std::int64_t last_seen = seen.value();
    with_credentials([this, generation, last_seen](Status s) {
      if (generation != upload_generation || !active) return;
      if (!s) return upload_failed("write checkpoint: " + s.error().message);
      std::string url = credentials->endpoint + "/write-checkpoint2.json?client_id=";
      char* escaped = g_uri_escape_string(engine->client_id().c_str(), nullptr, FALSE);
      url += escaped;
      g_free(escaped);
      GObjectHandle<SoupMessage> message(soup_message_new("GET", url.c_str()));
      if (!message) return upload_failed("write checkpoint: the sync endpoint is not a valid URL");
      SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
      soup_message_headers_replace(headers, "Authorization", ("Token " + credentials->token).c_str());
      soup_message_headers_replace(headers, "Content-Type", "application/json");
      soup_message_headers_replace(headers, "x-user-agent", "velmora-crm-desktop/" VELMORA_VERSION);
      upload_cancellable = GObjectHandle<GCancellable>(g_cancellable_new());
      struct CheckpointCall {
        Impl* impl;
        std::uint64_t generation;
        std::int64_t last_seen;
        GObjectHandle<SoupMessage> message;
      };
      auto* call = new CheckpointCall{this, generation, last_seen, GObjectHandle<SoupMessage>(SOUP_MESSAGE(g_object_ref(message.get())))};
      ++in_flight;
      soup_session_send_and_read_async(
          session.get(), message.get(), G_PRIORITY_DEFAULT, upload_cancellable.get(),
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CheckpointCall> call(static_cast<CheckpointCall*>(data));
            Impl* self = call->impl;
            --self->in_flight;
            GErrorHandle error;
            GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error.e);
            const bool answered = bytes != nullptr;
            std::string body = take_text(bytes);
            if (call->generation != self->upload_generation || !self->active) return;
            if (!answered) return self->upload_failed("write checkpoint: " + error.message());
            guint status = soup_message_get_status(call->message.get());
            self->on_write_checkpoint(status, body, call->last_seen);
          },
          call);
    });
  }

  void on_write_checkpoint(guint status, const std::string& body, std::int64_t last_seen) {
    if (status == 401) credentials.reset();
    if (status < 200 || status > 299) return upload_failed("write checkpoint: HTTP " + std::to_string(status));
    Json json = Json::parse(body, nullptr, false);
    std::optional<OpId> id;
    if (json.is_object() && json.contains("data") && json["data"].is_object() && json["data"].contains("write_checkpoint")) {
      const Json& value = json["data"]["write_checkpoint"];
      if (value.is_string()) {
        if (auto parsed = parse_op_id_text(value.get<std::string>())) id = parsed.value();
      } else if (value.is_number_integer()) {
        id = value.get<std::int64_t>();
      }
    }
    if (!id) return upload_failed("write checkpoint: the answer has no write_checkpoint");
    auto applied = engine->completed_upload(*id, last_seen);
    if (!applied) return upload_failed("write checkpoint: " + applied.error().message);
    upload_busy = false;
    uploading = false;
    upload_error.reset();
    push_status();
    // Writes made meanwhile start the cycle again.
    auto count = engine->queue_count();
    if (count && count.value() > 0) schedule_upload();
  }

  // ---- operations ---------------------------------------------------------------------------

  void connect(Json params, std::optional<ClientOptions> overrides, std::function<void(Status)> done) {
    if (auto s = ensure_open(); !s) return done(s);
    if (active) {
      // Already streaming: a reloaded page connects again with a new connector. Requests the old
      // page never answered are asked anew (their old ids are no longer accepted).
      reissue_page_requests();
      return done(Status());
    }
    if (overrides) {
      options.retry_delay = overrides->retry_delay;
      options.upload_throttle = overrides->upload_throttle;
    }
    parameters = params.is_object() ? std::move(params) : Json::object();
    active = true;
    download_error.reset();
    upload_error.reset();
    start_iteration();
    done(Status());
  }

  void reissue_page_requests() {
    if (credentials_asked) ask_page_for_credentials();
    if (upload_busy && upload_answer_timer.active()) ask_page_to_upload();
  }

  void disconnect(std::function<void(Status)> done) {
    stop_everything();
    credentials.reset();  // the next connect brings a connector of its own
    push_status();
    done(Status());
  }

  void disconnect_and_clear(std::function<void(Status)> done) {
    stop_everything();
    if (auto s = ensure_open(); !s) return done(s);
    Status cleared = engine->clear();
    if (cleared) {
      credentials.reset();
      download_error.reset();
      upload_error.reset();
    }
    push_status();
    done(cleared);
  }
};

SyncClient::SyncClient(std::shared_ptr<store::Database> database, bridge::EventSink events, ClientOptions options)
    : impl_(std::make_shared<Impl>(std::move(database), std::move(events), options)) {
  std::weak_ptr<Mailbox> mailbox = impl_->mailbox;
  Impl* impl = impl_.get();
  impl_->listener = impl_->database->add_commit_listener([mailbox, impl](const store::CommitInfo& info) {
    if (info.queued <= 0) return;
    if (auto box = mailbox.lock()) box->post([impl] { impl->schedule_upload(); });
  });
  thread_ = std::thread([impl] { impl->run(); });
}

SyncClient::~SyncClient() {
  impl_->database->remove_commit_listener(impl_->listener);
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl] { g_main_loop_quit(impl->loop); });
  thread_.join();
  impl_->mailbox->close();
  impl_.reset();
}

void SyncClient::connect(Json parameters, std::optional<ClientOptions> options, std::function<void(Status)> done) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, parameters = std::move(parameters), options, done = std::move(done)]() mutable {
    impl->connect(std::move(parameters), options, std::move(done));
  });
}

void SyncClient::disconnect(std::function<void(Status)> done) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, done = std::move(done)]() mutable { impl->disconnect(std::move(done)); });
}

void SyncClient::disconnect_and_clear(std::function<void(Status)> done) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, done = std::move(done)]() mutable { impl->disconnect_and_clear(std::move(done)); });
}

void SyncClient::status(std::function<void(Result<Json>)> done) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, done = std::move(done)] {
    if (auto s = impl->ensure_open(); !s) return done(s.error());
    done(impl->status_json());
  });
}

void SyncClient::answer_credentials(std::int64_t request, Result<Credentials> credentials) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, request, credentials = std::move(credentials)]() mutable {
    impl->on_credentials(request, std::move(credentials));
  });
}

void SyncClient::answer_upload(std::int64_t request, Status outcome) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, request, outcome = std::move(outcome)]() mutable {
    impl->on_upload_answer(request, std::move(outcome));
  });
}

}  // namespace velmora::sync

/*
 * Runs one database's sync on a dedicated thread. Public calls, page answers and commit notices
 * are posted through the mailbox to the GLib loop in Impl::run(), so the stream, the uploads and
 * the page channel are worked from one thread. After connect() the stream starts iterating; going
 * online schedules uploads, going offline pauses them, and status changes from either part reach
 * the page through push_status(). Destruction quits the loop, lets requests in flight finish and
 * joins the thread.
 */
#include "sync/sync_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "base/log.h"
#include "sync/client_thread.h"
#include "sync/glib_handles.h"
#include "sync/page_channel.h"
#include "sync/sync_stream.h"
#include "sync/upload_cycle.h"

namespace velmora::sync {

using Json = nlohmann::json;
using glib::GObjectHandle;
using glib::Mailbox;

Result<Credentials> make_credentials(std::string endpoint, std::string token) {
  auto bad = [](std::string_view text) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters; unsigned lets them pass.
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7f) return true;
    return false;
  };
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  bool http = endpoint.rfind("http://", 0) == 0 || endpoint.rfind("https://", 0) == 0;
  if (!http || endpoint.find_first_of(" \t") != std::string::npos || bad(endpoint) || endpoint.size() > 2048)
    return store::error("sync.credentials", "the sync endpoint must be an http(s) URL");
  if (token.empty()) return store::error("sync.credentials", "Not signed in");
  // bad() already catches tabs and line breaks, which leaves the space to be looked for
  // separately.
  if (bad(token) || token.find(' ') != std::string::npos || token.size() > 16384)
    return store::error("sync.credentials", "the sync token has characters a header cannot carry");
  return Credentials{std::move(endpoint), std::move(token)};
}

namespace {

// Both paths return an engaged optional, with JSON null standing for no text. status_json()
// dereferences the result unchecked and relies on that.
std::optional<Json> optional_text(const std::optional<std::string>& text) {
  if (!text) return Json(nullptr);
  return Json(*text);
}

}  // namespace

// The wiring: the parts share the thread's state (client_thread.h) and reach one another only
// through the hooks given here. Everything below runs on the sync thread.
struct SyncClient::Impl {
  // The name is read through the member because db has been moved from by then. The uploads hook
  // refers to stream, which is built later, so it must not be called during construction.
  Impl(std::shared_ptr<store::Database> db, bridge::EventSink sink, ClientOptions o)
      : database(std::move(db)), context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)),
        mailbox(std::make_shared<Mailbox>(context)), thread(context, o),
        page(context, thread.options, std::move(sink), database->name()),
        uploads(thread, page, {.connected = [this] { return stream.connected(); }, .status_changed = [this] { push_status(); }}),
        stream(thread, page,
               {.status_changed = [this] { push_status(); },
                .online = [this] { uploads.schedule(); },
                .offline = [this] { uploads.pause(); }}) {}
  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  std::shared_ptr<store::Database> database;
  GMainContext* context;
  GMainLoop* loop;
  std::shared_ptr<Mailbox> mailbox;
  std::uint64_t listener = 0;

  // Declaration order matters: page keeps a reference to thread.options, and uploads and stream
  // are built from thread and page, so thread is constructed before these three and destroyed
  // after them.
  ClientThread thread;
  std::optional<Error> open_error;
  PageChannel page;
  UploadCycle uploads;
  SyncStream stream;

  // ---- lifecycle ----------------------------------------------------------------------------

  void run() {
    g_main_context_push_thread_default(context);
    // The session is created after the context is pushed, so that libsoup delivers its callbacks
    // on this thread's loop. A timeout of 0 turns off the session's socket timeout, which would
    // otherwise cut a quiet stream; idle-timeout closes unused connections after 60 seconds.
    thread.session = GObjectHandle<SoupSession>(soup_session_new_with_options("timeout", 0, "idle-timeout", 60, nullptr));
    (void)ensure_open();  // logged; connect and status try again
    g_main_loop_run(loop);
    // Ending: nothing new comes in; what is under way is cancelled and allowed to call back.
    stop_everything();
    while (thread.in_flight > 0) g_main_context_iteration(context, TRUE);
    thread.engine.reset();
    thread.session.reset();
    g_main_context_pop_thread_default(context);
  }

  // Does nothing when the engine is already open, so each operation that needs the engine can call
  // it first. A failed open leaves thread.engine as it was, and the next call tries again.
  Status ensure_open() {
    if (thread.engine && thread.engine->is_open()) return {};
    EngineOptions engine_options;
    engine_options.busy_timeout_ms = thread.options.busy_timeout_ms;
    auto e = std::make_unique<Engine>(*database, engine_options);
    if (auto s = e->open(); !s) {
      log::error("sync", "cannot open the sync state of " + database->name() + ": " + s.error().message);
      open_error = s.error();
      return s;
    }
    thread.engine = std::move(e);
    open_error.reset();
    push_status();
    return {};
  }

  void stop_everything() {
    // connect() reads this flag: while it is true a connect only repeats open questions, so it has
    // to be cleared before streaming can be started afresh.
    thread.active = false;
    stream.stop();
    uploads.stop();
    page.stop();
  }

  // ---- status -------------------------------------------------------------------------------

  Json status_json() const {
    EngineStatus e = thread.engine ? thread.engine->status() : EngineStatus{};
    Json progress = nullptr;
    if (e.progress) progress = {{"downloadedOperations", e.progress->downloaded}, {"totalOperations", e.progress->total}};
    // The engine's time is in microseconds and the page's in milliseconds: 1700000000123456
    // becomes 1700000000123, the rest being cut off.
    return {
        {"connected", stream.connected()},
        {"connecting", stream.connecting()},
        {"hasSynced", e.has_synced},
        {"lastSyncedAt", e.last_synced_at_us ? Json(*e.last_synced_at_us / 1000) : Json(nullptr)},
        {"dataFlowStatus",
         {{"uploading", uploads.uploading()},
          {"downloading", e.downloading},
          {"downloadError", *optional_text(stream.error())},
          {"uploadError", *optional_text(uploads.error())}}},
        {"downloadProgress", std::move(progress)},
    };
  }

  void push_status() { page.show_status(status_json()); }

  // ---- operations ---------------------------------------------------------------------------

  void connect(Json params, std::optional<ClientOptions> overrides, std::function<void(Status)> done) {
    if (auto s = ensure_open(); !s) return done(s);
    if (thread.active) {
      // Already streaming: a reloaded page connects again with a new connector. Requests the old
      // page never answered are asked anew (their old ids are no longer accepted).
      page.ask_again_for_credentials();
      uploads.ask_again();
      return done(Status());
    }
    // Only these two timings can be overridden, and only when streaming is not yet active. They
    // are written into the shared options, so they also hold for later connects that bring no
    // overrides.
    if (overrides) {
      thread.options.retry_delay = overrides->retry_delay;
      thread.options.upload_throttle = overrides->upload_throttle;
    }
    stream.use_parameters(params.is_object() ? std::move(params) : Json::object());
    thread.active = true;
    stream.clear_error();
    uploads.clear_error();
    stream.start_iteration();
    // Success means that streaming was started; failures of the stream show up later in the status
    // as downloadError.
    done(Status());
  }

  void disconnect(std::function<void(Status)> done) {
    stop_everything();
    page.forget_credentials();  // the next connect brings a connector of its own
    push_status();
    done(Status());
  }

  void disconnect_and_clear(std::function<void(Status)> done) {
    stop_everything();
    if (auto s = ensure_open(); !s) return done(s);
    Status cleared = thread.engine->clear();
    // If clearing fails, the credentials and the recorded errors are kept, and the caller gets the
    // engine's error.
    if (cleared) {
      page.forget_credentials();
      stream.clear_error();
      uploads.clear_error();
    }
    push_status();
    done(cleared);
  }
};

SyncClient::SyncClient(std::shared_ptr<store::Database> database, bridge::EventSink events, ClientOptions options)
    : impl_(std::make_shared<Impl>(std::move(database), std::move(events), options)) {
  // The listener holds the mailbox weakly, so it does not prolong its life, and posts the work
  // instead of touching uploads on the committing thread. Commits with nothing queued are skipped,
  // as they give the upload cycle nothing to do.
  std::weak_ptr<Mailbox> mailbox = impl_->mailbox;
  Impl* impl = impl_.get();
  impl_->listener = impl_->database->add_commit_listener([mailbox, impl](const store::CommitInfo& info) {
    if (info.queued <= 0) return;
    if (auto box = mailbox.lock()) box->post([impl] { impl->uploads.schedule(); });
  });
  thread_ = std::thread([impl] { impl->run(); });
}

// Must not run on the sync thread, which cannot join itself, so a `done` callback must not release
// the last reference to the client. It blocks until run() has drained the requests in flight.
SyncClient::~SyncClient() {
  impl_->database->remove_commit_listener(impl_->listener);
  Impl* impl = impl_.get();
  // The quit is posted so that it runs inside the loop; a direct call made before
  // g_main_loop_run() had begun would be lost.
  impl_->mailbox->post([impl] { g_main_loop_quit(impl->loop); });
  thread_.join();
  impl_->mailbox->close();
  // Posted closures carry a bare Impl pointer, so Impl is released only after the thread that runs
  // them has ended.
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
    // Opening here lets the status be asked before any connect, with hasSynced read from the
    // engine and not from the defaults.
    if (auto s = impl->ensure_open(); !s) return done(s.error());
    done(impl->status_json());
  });
}

void SyncClient::answer_credentials(std::int64_t request, Result<Credentials> credentials) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, request, credentials = std::move(credentials)]() mutable {
    impl->page.on_credentials(request, std::move(credentials));
  });
}

void SyncClient::answer_upload(std::int64_t request, Status outcome) {
  Impl* impl = impl_.get();
  impl_->mailbox->post([impl, request, outcome = std::move(outcome)]() mutable {
    impl->uploads.on_page_answer(request, std::move(outcome));
  });
}

}  // namespace velmora::sync

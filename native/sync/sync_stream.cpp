/*
 * Runs the download side of a sync client as a chain of asynchronous steps: credentials, the POST,
 * the response head, then one read after another. Received bytes go through the line splitter to
 * the engine, whose Step says whether to read on or how to end. The callbacks of credentials,
 * network, flush and idle check compare the iteration number they began with to the current one,
 * so a callback that outlives end_stream cannot touch the stream that follows. Failures and wanted
 * reconnects both pass through end_iteration, which reports the status and, while the client is
 * active, plans the next attempt.
 */
#include "sync/sync_stream.h"

#include <algorithm>
#include <string_view>

#include "base/log.h"

namespace velmora::sync {

using Clock = std::chrono::steady_clock;
using glib::GErrorHandle;
using glib::GObjectHandle;
using glib::take_text;
using std::chrono::milliseconds;

// Travels through GLib as the raw user data of a request or a read. The callback takes it back
// into a unique_ptr, which frees it on each way out; GIO calls back once even after a cancel.
// read_next leaves message empty.
struct SyncStream::Call {
  SyncStream* stream;
  std::uint64_t iteration;
  GObjectHandle<SoupMessage> message;
};

SyncStream::SyncStream(ClientThread& thread, PageChannel& page, Hooks hooks)
    : thread_(thread), page_(page), hooks_(std::move(hooks)) {}

void SyncStream::start_iteration() {
  if (!thread_.active) return;
  end_stream();
  connecting_ = true;
  hooks_.status_changed();
  // Read after end_stream, which raises the number: a value taken before it would make the
  // credentials callback below see itself as stale, and the request would not be sent.
  std::uint64_t it = iteration_;
  page_.with_credentials([this, it](Status s) {
    if (it != iteration_ || !thread_.active) return;
    if (!s) return end_iteration(s.error(), false);
    send_stream_request();
  });
}

void SyncStream::stop() {
  end_stream();
  retry_timer_.stop();
  idle_timer_.stop();
  connected_ = false;
  connecting_ = false;
}

// Runs only after with_credentials has succeeded, since it dereferences the credentials unchecked.
void SyncStream::send_stream_request() {
  const Credentials& credentials = *page_.credentials();
  std::string url = credentials.endpoint + "/sync/stream";
  GObjectHandle<SoupMessage> message(soup_message_new("POST", url.c_str()));
  if (!message) return end_iteration(store::error("sync.credentials", "the sync endpoint is not a valid URL"), false);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  soup_message_headers_replace(headers, "Authorization", ("Token " + credentials.token).c_str());
  // The service may prefer BSON; this client reads NDJSON only, and says so.
  soup_message_headers_replace(headers, "Accept", "application/x-ndjson");
  soup_message_headers_replace(headers, "x-user-agent", kUserAgent);
  std::string body = thread_.engine->request_body(parameters_);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message.get(), "application/json", bytes);
  g_bytes_unref(bytes);
  thread_.engine->begin_iteration();
  // A half line left from the previous stream would otherwise be glued to the first line of this
  // one.
  splitter_.reset();
  cancellable_ = GObjectHandle<GCancellable>(g_cancellable_new());
  // The response callback reads status and headers from the message, so the call holds a reference
  // of its own.
  auto* call = new Call{this, iteration_, GObjectHandle<SoupMessage>(SOUP_MESSAGE(g_object_ref(message.get())))};
  ++thread_.in_flight;
  soup_session_send_async(thread_.session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                          &SyncStream::on_stream_response, call);
}

void SyncStream::on_stream_response(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  SyncStream* self = call->stream;
  // Counted down before any return, because a cancelled or outdated call comes back here too and
  // was counted when it was sent.
  --self->thread_.in_flight;
  GErrorHandle error;
  GObjectHandle<GInputStream> in(soup_session_send_finish(SOUP_SESSION(source), result, &error.e));
  if (call->iteration != self->iteration_ || !self->thread_.active) return;
  if (!in) return self->end_iteration(store::error("sync.network", "sync stream: " + error.message()), false);
  guint status = soup_message_get_status(call->message.get());
  if (status < 200 || status > 299) {
    if (status == 401) self->page_.forget_credentials();  // the next attempt fetches new ones (invariant 10)
    return self->read_error_body(std::move(in), status);
  }
  const char* type = soup_message_headers_get_content_type(soup_message_get_response_headers(call->message.get()), nullptr);
  if (type && std::string_view(type) == "application/vnd.powersync.bson-stream")
    return self->end_iteration(store::error("sync.protocol", "the service answered BSON; this client reads NDJSON only"), false);
  // Set before the hooks run, so that a callee asking connected() already gets true.
  self->connected_ = true;
  self->connecting_ = false;
  self->error_.reset();  // the service answers again: whatever failed before is over
  self->stream_ = std::move(in);
  self->last_activity_ = Clock::now();
  self->arm_idle_check();
  self->hooks_.status_changed();
  self->hooks_.online();  // changes made while offline go out now
  self->read_next();
}

// Reads once, up to 4096 bytes of the refusal, to put the service's own words into the error;
// ErrorRead keeps the stream alive until then. At most 300 bytes follow the status, as in "sync
// stream: HTTP 503: busy", and an empty body leaves "sync stream: HTTP 503".
void SyncStream::read_error_body(GObjectHandle<GInputStream> in, guint status) {
  struct ErrorRead {
    SyncStream* stream;
    std::uint64_t iteration;
    guint status;
    GObjectHandle<GInputStream> in;
  };
  auto* read = new ErrorRead{this, iteration_, status, std::move(in)};
  ++thread_.in_flight;
  g_input_stream_read_bytes_async(
      read->in.get(), 4096, G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ErrorRead> read(static_cast<ErrorRead*>(data));
        SyncStream* self = read->stream;
        --self->thread_.in_flight;
        GErrorHandle error;
        std::string body = take_text(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error.e));
        if (read->iteration != self->iteration_ || !self->thread_.active) return;
        for (auto& c : body)
          if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        self->end_iteration(store::error(read->status == 401 ? "sync.unauthorized" : "sync.http",
                                         "sync stream: HTTP " + std::to_string(read->status) +
                                             (body.empty() ? "" : ": " + body.substr(0, 300))),
                            false);
      },
      read);
}

// Called only when no read is pending, as a GInputStream allows one operation at a time: first
// after the response head, then at the end of each handled chunk.
void SyncStream::read_next() {
  auto* call = new Call{this, iteration_, {}};
  ++thread_.in_flight;
  g_input_stream_read_bytes_async(stream_.get(), 256 * 1024, G_PRIORITY_DEFAULT, cancellable_.get(),
                                  &SyncStream::on_stream_bytes, call);
}

void SyncStream::on_stream_bytes(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  SyncStream* self = call->stream;
  --self->thread_.in_flight;
  GErrorHandle error;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error.e);
  if (call->iteration != self->iteration_ || !self->thread_.active) {
    if (bytes) g_bytes_unref(bytes);
    return;
  }
  if (!bytes) return self->end_iteration(store::error("sync.network", "sync stream: " + error.message()), false);
  gsize size = 0;
  auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  self->last_activity_ = Clock::now();
  std::optional<Step> stop;
  // A false return asks the splitter to stop at this line; the step that caused it is kept in stop
  // and acted on once the bytes are released.
  auto on_line = [self, &stop](std::string_view line) {
    Step step = self->thread_.engine->handle_text(line);
    if (step.applied) self->error_.reset();  // a checkpoint got through: the last error is over
    if (step.next == Next::proceed) return true;
    stop = std::move(step);
    return false;
  };
  bool go_on;
  // Zero bytes mean the end of the stream. The splitter's finish gets its turn first, and a
  // verdict from a line it hands out wins over sync.ended.
  if (size == 0) {
    go_on = self->splitter_.finish(on_line);
    if (go_on) stop = Step{Next::end_with_retry, store::error("sync.ended", "the service ended the stream"), false};
  } else {
    go_on = self->splitter_.feed(std::string_view(p, size), on_line);
  }
  // Not earlier: the view given to the splitter points into these bytes.
  g_bytes_unref(bytes);
  if (!stop && self->splitter_.too_long()) {
    log::warn("sync", "Sync protocol error: a line longer than the limit");
    stop = Step{Next::end_with_retry, protocol_error("a line longer than the limit"), false};
  }
  if (stop) return self->act_on(*stop);
  if (self->thread_.engine->has_unflushed_data()) {
    // Data lines are batched while they keep coming; a pause in the stream commits them.
    std::uint64_t it = self->iteration_;
    self->flush_timer_.start(self->thread_.context, milliseconds(30), [self, it] {
      if (it != self->iteration_) return;
      if (auto s = self->thread_.engine->flush(); !s) self->end_iteration(s.error(), false);
    });
  }
  self->hooks_.status_changed();
  self->thread_.engine->checkpoint_if_due();  // an apply's copy of the WAL, once its status is out
  self->read_next();
}

// The two cases that drop the credentials differ in pace: reconnect_now starts over at once and
// without an error, token_expired reports the step's error and waits for the retry delay.
void SyncStream::act_on(const Step& step) {
  switch (step.next) {
    case Next::proceed: return;
    case Next::end_with_retry: return end_iteration(step.error, false);
    case Next::reconnect_now:
      page_.forget_credentials();
      return end_iteration(std::nullopt, true);
    case Next::token_expired:
      page_.forget_credentials();
      return end_iteration(step.error, false);
  }
}

// Leaves connected_ and connecting_ alone, because the callers differ in what they report next.
// Raising the number first makes the cancelled call return as outdated, so the cancel itself does
// not show up as a network error.
void SyncStream::end_stream() {
  ++iteration_;
  flush_timer_.stop();
  if (thread_.engine && thread_.engine->has_unflushed_data())
    if (auto s = thread_.engine->flush(); !s) log::warn("sync", "data lines of the stream were not kept: " + s.error().message);
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
  stream_.reset();
  idle_timer_.stop();
}

// Ends this iteration and plans the next (invariant 10).
void SyncStream::end_iteration(std::optional<Error> error, bool immediately) {
  end_stream();
  if (error) {
    if (error->code != "sync.ended") log::warn("sync", error->message);
    else log::info("sync", error->message);
    error_ = error->message;
  }
  // An immediate restart keeps connected_ as it was and skips the offline hook, so a change of
  // token on a running stream does not show as a lost connection.
  if (immediately) {
    connecting_ = true;
  } else {
    connected_ = false;
    connecting_ = false;
    hooks_.offline();
  }
  hooks_.status_changed();
  if (!thread_.active) return;
  // Both kinds of restart use the timer, so stop() can call off either one.
  retry_timer_.start(thread_.context, immediately ? milliseconds(0) : jittered(thread_.options.retry_delay),
                     [this] { start_iteration(); });
}

// Looks at last_activity_ at intervals instead of restarting a timer for each chunk. With an
// idle_timeout of 60 s it looks every 5 s and ends a silent stream after about 60 to 65 s; with 2
// s it looks every 2 s.
void SyncStream::arm_idle_check() {
  std::uint64_t it = iteration_;
  idle_timer_.start(thread_.context, milliseconds(std::min<std::int64_t>(5000, thread_.options.idle_timeout.count())),
                    [this, it] {
                      if (it != iteration_) return;
                      if (Clock::now() - last_activity_ >= thread_.options.idle_timeout)
                        return end_iteration(store::error("sync.network", "no data from the sync service for " +
                                                                              std::to_string(thread_.options.idle_timeout.count() / 1000) + " s"),
                                             false);
                      arm_idle_check();
                    });
}

}  // namespace velmora::sync

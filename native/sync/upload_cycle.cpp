/*
 * Drains the queue of local writes through the page, then asks the service for a write checkpoint
 * and hands it to the engine. round() picks the step: a non-empty queue asks the page to upload,
 * an empty one requests the checkpoint if the engine needs it, and otherwise the cycle rests.
 * busy_ is set while an answer is awaited and holds off further rounds. Failures go through
 * failed() to a retry after the delay, and generation_ makes answers to a stopped or replaced
 * checkpoint request fall away.
 */
#include "sync/upload_cycle.h"

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace velmora::sync {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using glib::GErrorHandle;
using glib::GObjectHandle;
using std::chrono::milliseconds;

// Accepts the id as text or as a number, so "42" and 42 both give 42. Malformed JSON becomes a
// discarded value instead of an exception and ends as nullopt, like a missing field, a fraction or
// a number above kMaxOpId.
std::optional<OpId> parse_write_checkpoint(std::string_view body) {
  Json json = Json::parse(body, nullptr, false);
  std::optional<OpId> id;
  if (json.is_object() && json.contains("data") && json["data"].is_object() && json["data"].contains("write_checkpoint")) {
    const Json& value = json["data"]["write_checkpoint"];
    if (value.is_string()) {
      if (auto parsed = parse_op_id_text(value.get<std::string>())) id = parsed.value();
    } else if (value.is_number_unsigned()) {
      // Compared while still unsigned, since a value beyond the signed range would not survive the
      // conversion.
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxOpId)) id = value.get<std::int64_t>();
    } else if (value.is_number_integer()) {
      // The parser stores non-negative integers as unsigned, so only negative ones get here and
      // the check below drops them: -1 gives nullopt.
      id = value.get<std::int64_t>();
    }
  }
  // Op ids the service hands out start at 1; a checkpoint below 0 can only be a fault.
  if (id && *id < 0) id.reset();
  return id;
}

UploadCycle::UploadCycle(ClientThread& thread, PageChannel& page, Hooks hooks)
    : thread_(thread), page_(page), hooks_(std::move(hooks)) {}

// Clearing busy_ matters as much as the cancel: schedule() and round() do nothing while it is set,
// so a stop during a wait would otherwise block the cycle after the next connect.
void UploadCycle::stop() {
  upload_timer_.stop();
  page_.drop_upload_request();
  ++generation_;
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
  busy_ = false;
  uploading_ = false;
}

void UploadCycle::schedule() {
  if (!thread_.active || !hooks_.connected() || busy_ || upload_timer_.active() || !thread_.engine) return;
  // With a throttle of 1000 ms and the last round 300 ms ago the wait is 700 ms; a round longer
  // ago gives a negative wait, raised to 0 below. Calls while the timer runs have already
  // returned, so a burst of writes leads to one round.
  auto wait = std::chrono::duration_cast<milliseconds>(last_round_ + thread_.options.upload_throttle - Clock::now());
  upload_timer_.start(thread_.context, std::max(milliseconds(0), wait), [this] { round(); });
}

void UploadCycle::retry_later() {
  busy_ = false;
  uploading_ = false;
  hooks_.status_changed();
  if (!thread_.active) return;
  // schedule() returns while this timer is active, so new writes do not cut the retry delay short.
  upload_timer_.start(thread_.context, jittered(thread_.options.retry_delay), [this] { round(); });
}

void UploadCycle::failed(const std::string& message) {
  log::warn("sync", "upload: " + message);
  error_ = message;
  retry_later();
}

void UploadCycle::round() {
  if (busy_) return;
  if (!thread_.active || !hooks_.connected()) {
    // Offline: the round waits for the next connection, which starts one.
    if (uploading_) {
      uploading_ = false;
      hooks_.status_changed();
    }
    return;
  }
  last_round_ = Clock::now();
  Engine& engine = *thread_.engine;
  auto count = engine.queue_count();
  if (!count) return failed(count.error().message);
  if (count.value() > 0) {
    auto first = engine.first_queued_id();
    if (!first) return failed(first.error().message);
    // Kept so that on_page_answer can tell whether the upload took anything off the queue.
    first_id_ = first.value();
    busy_ = true;
    uploading_ = true;
    hooks_.status_changed();
    ask_page();
    return;
  }
  auto needed = engine.write_checkpoint_needed();
  if (!needed) return failed(needed.error().message);
  if (needed.value()) return request_write_checkpoint();
  if (uploading_) {
    uploading_ = false;
    hooks_.status_changed();
  }
}

void UploadCycle::ask_page() {
  page_.ask_to_upload([this] {
    busy_ = false;
    failed("the page did not answer the upload request");
  });
}

// busy_ is also set during a write checkpoint request, when the page owes nothing; hence the
// second condition.
void UploadCycle::ask_again() {
  if (busy_ && page_.upload_answer_awaited()) ask_page();
}

void UploadCycle::on_page_answer(std::int64_t request, Status outcome) {
  if (!page_.is_current_upload_request(request) || !busy_) return;  // stale (invariant 12)
  page_.upload_answered();
  busy_ = false;
  if (!outcome) return failed("uploadData: " + outcome.error().message);
  error_.reset();
  auto first = thread_.engine->first_queued_id();
  if (!first) return failed(first.error().message);
  // The head of the queue must have moved. If the round began at id 7 and 7 is still first,
  // another round at once would repeat the same upload without a pause, so it waits for the retry
  // delay. A new head such as 9, or 0 for an empty queue, goes straight on.
  if (first.value() != 0 && first.value() == first_id_) return failed("Delaying due to previously encountered CRUD item.");
  round();  // the next transaction at once, or the write checkpoint once drained
}

void UploadCycle::request_write_checkpoint() {
  // Taken before the request, so the engine gets the queue position as it was when the checkpoint
  // was asked for, not one moved by writes made while the answer was on its way.
  auto seen = thread_.engine->last_queued_id();
  if (!seen) return failed(seen.error().message);
  busy_ = true;
  uploading_ = true;
  hooks_.status_changed();
  std::uint64_t generation = ++generation_;
  std::int64_t last_seen = seen.value();
  page_.with_credentials([this, generation, last_seen](Status s) {
    if (generation != generation_ || !thread_.active) return;
    if (!s) return failed("write checkpoint: " + s.error().message);
    const Credentials& credentials = *page_.credentials();
    std::string url = credentials.endpoint + "/write-checkpoint2.json?client_id=";
    char* escaped = g_uri_escape_string(thread_.engine->client_id().c_str(), nullptr, FALSE);
    url += escaped;
    g_free(escaped);
    GObjectHandle<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) return failed("write checkpoint: the sync endpoint is not a valid URL");
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(headers, "Authorization", ("Token " + credentials.token).c_str());
    soup_message_headers_replace(headers, "Content-Type", "application/json");
    soup_message_headers_replace(headers, "x-user-agent", kUserAgent);
    cancellable_ = GObjectHandle<GCancellable>(g_cancellable_new());
    struct CheckpointCall {
      UploadCycle* cycle;
      std::uint64_t generation;
      std::int64_t last_seen;
      GObjectHandle<SoupMessage> message;
    };
    auto* call = new CheckpointCall{this, generation, last_seen, GObjectHandle<SoupMessage>(SOUP_MESSAGE(g_object_ref(message.get())))};
    ++thread_.in_flight;
    soup_session_send_and_read_async(
        thread_.session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<CheckpointCall> call(static_cast<CheckpointCall*>(data));
          UploadCycle* self = call->cycle;
          --self->thread_.in_flight;
          GErrorHandle error;
          GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error.e);
          // Noted before the text is taken, since a successful answer may have an empty body too.
          const bool answered = bytes != nullptr;
          std::string body = glib::take_text(bytes);
          if (call->generation != self->generation_ || !self->thread_.active) return;
          if (!answered) return self->failed("write checkpoint: " + error.message());
          guint status = soup_message_get_status(call->message.get());
          self->on_write_checkpoint(status, body, call->last_seen);
        },
        call);
  });
}

void UploadCycle::on_write_checkpoint(unsigned status, const std::string& body, std::int64_t last_seen) {
  // The 401 still fails just below; dropping the credentials makes the retry fetch new ones.
  if (status == 401) page_.forget_credentials();
  if (status < 200 || status > 299) return failed("write checkpoint: HTTP " + std::to_string(status));
  std::optional<OpId> id = parse_write_checkpoint(body);
  if (!id) return failed("write checkpoint: the answer has no write_checkpoint");
  auto applied = thread_.engine->completed_upload(*id, last_seen);
  if (!applied) return failed("write checkpoint: " + applied.error().message);
  // Must come before schedule() below, which returns at once while busy_ is set.
  busy_ = false;
  uploading_ = false;
  error_.reset();
  hooks_.status_changed();
  thread_.engine->checkpoint_if_due();  // a held-back checkpoint applied just now: its copy of the WAL
  // Writes made meanwhile start the cycle again.
  auto count = thread_.engine->queue_count();
  if (count && count.value() > 0) schedule();
}

}  // namespace velmora::sync

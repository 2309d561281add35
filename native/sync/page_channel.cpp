/*
 * Puts the sync client's questions to the page as events and pairs each answer with its question
 * by a counter. Callers who want credentials queue behind a single question, and the answer, a
 * timeout or stop() empties the queue. Upload questions have their own counter and timer, and the
 * callback given with one runs only when the page stays silent. Nothing here takes a lock, so
 * calls belong on the sync thread.
 */
#include "sync/page_channel.h"

#include "base/log.h"

namespace velmora::sync {

using Json = nlohmann::json;

PageChannel::PageChannel(GMainContext* context, const ClientOptions& options, bridge::EventSink events,
                         std::string database_name)
    : context_(context), options_(options), events_(std::move(events)), database_name_(std::move(database_name)) {}

void PageChannel::show_status(const Json& status) {
  // The serialised text is the comparison key, so callers can push after any possible change and
  // an identical status costs the page nothing.
  std::string text = status.dump();
  if (text == last_status_) return;
  last_status_ = std::move(text);
  events_("db.status", Json{{"db", database_name_}, {"status", status}}.dump());
}

// ---- credentials ----------------------------------------------------------------------------

void PageChannel::with_credentials(std::function<void(Status)> then) {
  if (credentials_) return then(Status());
  credentials_waiters_.push_back(std::move(then));
  if (credentials_asked_) return;
  credentials_asked_ = true;
  ask_for_credentials();
}

void PageChannel::ask_again_for_credentials() {
  if (credentials_asked_) ask_for_credentials();
}

// An event to the page under a new request id; only that id's answer is taken.
void PageChannel::ask_for_credentials() {
  // If the question goes out as 1 and again as 2, an answer to 1 is dropped in on_credentials()
  // and a late timeout for 1 returns early.
  std::int64_t request = ++credentials_request_;
  credentials_timer_.start(context_, options_.page_answer_timeout, [this, request] {
    if (request != credentials_request_) return;
    credentials_asked_ = false;
    fail_credentials_waiters(store::error("sync.credentials", "the page did not answer the credentials request"));
  });
  events_("db.credentialsNeeded", Json{{"db", database_name_}, {"request", request}}.dump());
}

void PageChannel::fail_credentials_waiters(Error error) {
  // The list is emptied before the callbacks run, because one that calls with_credentials() again
  // appends to the member and would upset a loop over it.
  auto waiters = std::move(credentials_waiters_);
  credentials_waiters_.clear();
  for (auto& w : waiters) w(error);
}

void PageChannel::on_credentials(std::int64_t request, Result<Credentials> answer) {
  if (request != credentials_request_ || !credentials_asked_) return;  // stale (invariant 12)
  credentials_asked_ = false;
  credentials_timer_.stop();
  if (!answer) {
    log::warn("sync", "fetchCredentials failed: " + answer.error().message);
    return fail_credentials_waiters(answer.error());
  }
  credentials_ = std::move(answer.value());
  auto waiters = std::move(credentials_waiters_);
  credentials_waiters_.clear();
  for (auto& w : waiters) w(Status());
}

// ---- uploads --------------------------------------------------------------------------------

void PageChannel::ask_to_upload(std::function<void()> unanswered) {
  std::int64_t request = ++upload_request_;
  upload_answer_timer_.start(context_, options_.page_answer_timeout, [this, request, unanswered = std::move(unanswered)] {
    if (request != upload_request_) return;
    // Moving the id on first makes an answer that arrives after the timeout fail
    // is_current_upload_request().
    ++upload_request_;
    unanswered();
  });
  events_("db.uploadNeeded", Json{{"db", database_name_}, {"request", request}}.dump());
}

void PageChannel::drop_upload_request() {
  upload_answer_timer_.stop();
  ++upload_request_;
}

void PageChannel::stop() {
  fail_credentials_waiters(store::error("sync.disconnected", "disconnected"));
  credentials_timer_.stop();
  ++credentials_request_;
  credentials_asked_ = false;
}

}  // namespace velmora::sync

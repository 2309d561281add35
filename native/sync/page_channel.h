#pragma once
// The sync client's conversation with the page, on the sync thread:
//
//   event db.status            {db, status}   when the status differs from the last one sent
//   event db.credentialsNeeded {db, request}  answered through on_credentials()
//   event db.uploadNeeded      {db, request}  answered through the upload cycle (upload_cycle.h)
//
// Each question goes out under a new request id and only the answer to the latest id is taken;
// answers to questions asked before stop() or before the question was asked again are ignored
// (invariant 12). A question the page leaves unanswered for page_answer_timeout fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bridge.h"
#include "sync/glib_handles.h"
#include "sync/sync_client.h"

namespace velmora::sync {

class PageChannel {
 public:
  PageChannel(GMainContext* context, const ClientOptions& options, bridge::EventSink events, std::string database_name);

  void show_status(const nlohmann::json& status);

  // Runs `then` at once when credentials are held; otherwise asks the page (once for all who
  // wait) and runs it with the answer, or with the error when the page fails or stays silent.
  void with_credentials(std::function<void(Status)> then);
  void on_credentials(std::int64_t request, Result<Credentials> answer);
  const std::optional<Credentials>& credentials() const { return credentials_; }
  void forget_credentials() { credentials_.reset(); }
  // A reloaded page: a credentials question still open is asked again under a new id.
  void ask_again_for_credentials();

  // One upload question at a time. `unanswered` runs when the page stays silent.
  void ask_to_upload(std::function<void()> unanswered);
  bool upload_answer_awaited() const { return upload_answer_timer_.active(); }
  bool is_current_upload_request(std::int64_t request) const { return request == upload_request_; }
  void upload_answered() { upload_answer_timer_.stop(); }
  // Answers to the upload questions asked so far are ignored from now on.
  void drop_upload_request();

  // Disconnecting: whoever waits for credentials gets an error, and answers to what was asked so
  // far are ignored. Credentials already held stay.
  void stop();

 private:
  void ask_for_credentials();
  void fail_credentials_waiters(Error error);

  GMainContext* context_;
  const ClientOptions& options_;
  bridge::EventSink events_;
  std::string database_name_;
  std::string last_status_;

  std::optional<Credentials> credentials_;
  std::int64_t credentials_request_ = 0;
  bool credentials_asked_ = false;
  std::vector<std::function<void(Status)>> credentials_waiters_;
  glib::Timer credentials_timer_;

  std::int64_t upload_request_ = 0;
  glib::Timer upload_answer_timer_;
};

}  // namespace velmora::sync

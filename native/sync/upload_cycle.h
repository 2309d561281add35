#pragma once
// The upload cycle of a sync client (invariants 4 and 11), on the sync thread. While connected,
// each round asks the page to upload the first queued transaction (its connector's uploadData),
// one call at a time, until the queue is empty; then, if local writes hold the apply gate shut,
// it asks the service for a write checkpoint (GET /write-checkpoint2.json) and hands the answer
// to the engine, which opens the gate once the stream reaches it. A failure, a silent page, or
// an upload that leaves the first queued entry in place waits the retry delay. Rounds follow one
// another no closer than the upload throttle.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/client_thread.h"
#include "sync/page_channel.h"

namespace velmora::sync {

// The service's answer to GET /write-checkpoint2.json: data.write_checkpoint as a decimal string
// or an integer; none when the answer has no such id.
std::optional<OpId> parse_write_checkpoint(std::string_view body);

class UploadCycle {
 public:
  struct Hooks {
    std::function<bool()> connected;        // the stream is up
    std::function<void()> status_changed;   // uploading() or error() may have changed
  };
  UploadCycle(ClientThread& thread, PageChannel& page, Hooks hooks);

  // A round after the throttle, unless one runs or is planned, or the client is offline.
  void schedule();
  // Offline: a planned round is dropped; the next connection schedules one.
  void pause() { upload_timer_.stop(); }
  // Disconnecting: planned and running rounds end and their answers are ignored.
  void stop();
  // A reloaded page: an upload question still open is asked again under a new id.
  void ask_again();
  void on_page_answer(std::int64_t request, Status outcome);

  bool uploading() const { return uploading_; }
  const std::optional<std::string>& error() const { return error_; }
  void clear_error() { error_.reset(); }

 private:
  void round();
  void ask_page();
  void retry_later();
  void failed(const std::string& message);
  void request_write_checkpoint();
  void on_write_checkpoint(unsigned status, const std::string& body, std::int64_t last_seen);

  ClientThread& thread_;
  PageChannel& page_;
  Hooks hooks_;

  bool uploading_ = false;
  std::optional<std::string> error_;
  bool busy_ = false;  // a page upload call or a write checkpoint request is under way
  std::int64_t first_id_ = 0;
  glib::Timer upload_timer_;
  std::chrono::steady_clock::time_point last_round_{};
  std::uint64_t generation_ = 0;  // write checkpoint requests of an older one stop
  glib::GObjectHandle<GCancellable> cancellable_;
};

}  // namespace velmora::sync

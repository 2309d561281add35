#pragma once
// The sync stream of a sync client, on the sync thread: one POST /sync/stream at a time
// (invariant 10), its bytes cut into lines for the engine, batched data lines committed when the
// stream pauses, a stream silent for idle_timeout ended, and the next iteration planned — at once
// with fresh credentials, or after the retry delay ±10 %. The transitions are drawn in engine.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/client_thread.h"
#include "sync/line_splitter.h"
#include "sync/page_channel.h"

namespace velmora::sync {

class SyncStream {
 public:
  struct Hooks {
    std::function<void()> status_changed;  // connected(), connecting() or error() may have changed
    std::function<void()> online;          // the service answered: uploads may go
    std::function<void()> offline;         // the stream ended and waits for the retry delay
  };
  SyncStream(ClientThread& thread, PageChannel& page, Hooks hooks);

  // The client parameters of the requests to come.
  void use_parameters(nlohmann::json parameters) { parameters_ = std::move(parameters); }
  // Ends a running iteration and starts the next: credentials, then the request.
  void start_iteration();
  // Disconnecting: the stream, its timers and the planned retry end.
  void stop();

  bool connected() const { return connected_; }
  bool connecting() const { return connecting_; }
  const std::optional<std::string>& error() const { return error_; }
  void clear_error() { error_.reset(); }

 private:
  struct Call;
  void send_stream_request();
  static void on_stream_response(GObject* source, GAsyncResult* result, gpointer data);
  void read_error_body(glib::GObjectHandle<GInputStream> in, guint status);
  void read_next();
  static void on_stream_bytes(GObject* source, GAsyncResult* result, gpointer data);
  void act_on(const Step& step);
  void end_stream();
  void end_iteration(std::optional<Error> error, bool immediately);
  void arm_idle_check();

  ClientThread& thread_;
  PageChannel& page_;
  Hooks hooks_;

  nlohmann::json parameters_ = nlohmann::json::object();
  bool connected_ = false;
  bool connecting_ = false;
  std::optional<std::string> error_;  // the status's downloadError

  // Callbacks of an older iteration find another number and stop (invariant 10).
  std::uint64_t iteration_ = 0;
  glib::GObjectHandle<GCancellable> cancellable_;
  glib::GObjectHandle<GInputStream> stream_;
  LineSplitter splitter_{kMaxLineBytes};
  glib::Timer retry_timer_;
  glib::Timer idle_timer_;
  glib::Timer flush_timer_;
  std::chrono::steady_clock::time_point last_activity_{};
};

}  // namespace velmora::sync

#pragma once
// The sync service: POST /powersync/sync/stream and GET /powersync/write-checkpoint2.json,
// speaking the PowerSync protocol (NDJSON lines) so the official SDK can sync from it.
//
// Stream states (one object per open stream, all on the main loop):
//
//   open_stream ──► Filling ──(last page + checkpoint_complete)──► Idle
//                    ▲  │ data page per written chunk                │
//                    │  └──── change while filling: pending ────────┤
//                    └───────────── send_diff (checkpoint_diff) ◄────┘
//   any state ──(token expiry: token_expires_in 0)──► Ended;  client gone ──► removed
//
// Invariants:
//  1. The first line of every stream is a `checkpoint`; `checkpoint_diff` only follows one.
//  2. Data lines carry only ops with after < op_id ≤ target, each at most once per stream;
//     `sent_up_to` only grows.
//  3. A checkpoint's bucket checksum and last_op_id are read together, between two commits
//     (everything runs on one thread), so they describe the same log prefix.
//  4. Every checkpoint line carries the newest write checkpoint of (user, client_id), and a
//     new write checkpoint pushes a diff even when no bucket changed.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include <libsoup/soup.h>

#include "server/jwt.h"
#include "server/store.h"

namespace velmora::server {

struct SyncSettings {
  int keepalive_seconds = 20;
  int page_ops = 1000;  // ops per data line
  bool log_streams = false;  // one log line per opened stream: who, and from which position
  // How often open streams are checked: the member still active, the token not expired, an
  // ended stream gone. A switched-off member loses the stream within this time.
  int sweep_ms = 500;
  // An ended stream whose client does not read the rest is cut off after this long.
  int drain_seconds = 5;
};

struct AuthFailure {
  std::string code;
  std::string description;
  Json to_json() const;  // {"error": {"code", "status": 401, "description"}}
};

class SyncService {
 public:
  using MembershipCheck = std::function<bool(const SyncClaims&)>;

  SyncService(Database& db, RowStore& rows, SigningKey key, SyncSettings settings, MembershipCheck is_member);
  ~SyncService();
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // Reads "Token <jwt>" or "Bearer <jwt>".
  std::variant<SyncClaims, AuthFailure> authenticate(const char* authorization_header) const;

  // Takes over the message: answers 200 with a never-ending NDJSON body.
  void open_stream(SoupServerMessage* msg, const SyncClaims& claims, const Json& request);
  // Increments the write checkpoint of (user, client) and returns it.
  std::int64_t create_write_checkpoint(const SyncClaims& claims, const std::string& client_id);
  // Called after every commit with the buckets it appended ops to.
  void buckets_changed(const std::set<std::string>& buckets);

  std::size_t open_streams() const { return streams_.size(); }
  const SigningKey& key() const { return key_; }

 private:
  struct Stream;
  std::optional<std::int64_t> current_write_checkpoint(const std::string& user_id, const std::string& client_id);
  void send_checkpoint(Stream& s);
  void send_diff(Stream& s);
  void fill(Stream& s);
  void schedule_diff(Stream& s);
  void send_keepalive(Stream& s);
  void append_line(Stream& s, std::string line);
  void close(Stream& s);
  void forget(Stream* s);

  static void on_wrote_chunk(SoupServerMessage* msg, gpointer data);
  static void on_finished(SoupServerMessage* msg, gpointer data);
  static gboolean on_idle(gpointer data);
  static gboolean on_keepalive(gpointer data);
  static gboolean on_sweep(gpointer data);
  void sweep();
  void cut(Stream& s);

  Database& db_;
  RowStore& rows_;
  SigningKey key_;
  SyncSettings settings_;
  MembershipCheck is_member_;
  std::list<std::unique_ptr<Stream>> streams_;
  guint sweep_source_ = 0;
};

}  // namespace velmora::server

/*
 * Streams a workspace's op log to connected clients as lines of JSON over long-lived chunked
 * responses. A stream opens with a full checkpoint, followed by pages of ops and a completion
 * line; later changes are gathered in an idle callback and sent as a diff with its own pages. The
 * wrote-chunk signal drives the paging, so a slow reader slows its own stream. One timer per
 * stream sends keepalives, and a shared sweep checks membership and expiry. The callbacks hold raw
 * Stream pointers, so forget() has to detach them before a stream is freed.
 */
#include "server/sync_service.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <vector>

#include "base/json_escape.h"
#include "base/log.h"
#include "server/clock.h"

namespace velmora::server {

// State of one open response. Signal handlers and GLib sources point at it, so it must stay at one
// address and be freed through forget().
struct SyncService::Stream {
  SyncService* service = nullptr;
  SoupServerMessage* msg = nullptr;  // strong reference while the stream lives
  SyncClaims claims;
  std::string client_id;
  std::string bucket;
  // Highest op id queued so far, or the one the client said it held on connecting.
  std::int64_t sent_up_to = 0;  // invariant 2
  // Last op id of the latest announced checkpoint; fill() queries nothing beyond it.
  std::int64_t target = 0;
  BucketState announced;
  bool announced_any = false;
  std::optional<std::int64_t> write_checkpoint_sent;
  bool filling = false;
  // Set when a change arrives while filling; fill() schedules the diff once the checkpoint is
  // complete.
  bool pending = false;
  bool ended = false;
  std::int64_t ended_at = 0;  // seconds; when close() ended the body
  bool cut = false;
  int queued_chunks = 0;
  guint idle_source = 0;
  guint keepalive_source = 0;
  gulong wrote_chunk_handler = 0;
  gulong finished_handler = 0;
};

namespace {

// Op ids travel as decimal strings. Anything else counts as 0, which makes the stream start at the
// beginning of the log: "12" gives 12, while "12x", "-3" and the bare number 12 give 0.
std::int64_t parse_op_id(const Json& value) {
  if (!value.is_string()) return 0;
  const std::string text = value.get<std::string>();
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || out < 0) return 0;
  return out;
}

}  // namespace

Json AuthFailure::to_json() const {
  return {{"error", {{"code", code}, {"status", 401}, {"description", description}}}};
}

SyncService::SyncService(Database& db, RowStore& rows, SigningKey key, SyncSettings settings,
                         MembershipCheck is_member)
    : db_(db), rows_(rows), key_(std::move(key)), settings_(settings), is_member_(std::move(is_member)) {
  // The timer holds this, so the destructor has to remove it. The interval is at least 50 ms,
  // however small the setting.
  sweep_source_ = g_timeout_add(static_cast<guint>(std::max(50, settings_.sweep_ms)), on_sweep, this);
}

// forget() takes the stream out of streams_, so the loop ends, and disconnects the handlers, so a
// message that lives on cannot call into freed memory.
SyncService::~SyncService() {
  if (sweep_source_) g_source_remove(sweep_source_);
  while (!streams_.empty()) forget(streams_.front().get());
}

gboolean SyncService::on_sweep(gpointer data) {
  auto* self = static_cast<SyncService*>(data);
  self->sweep();
  self->db_.reset_all();
  return G_SOURCE_CONTINUE;
}

// Access ends with the membership, not with the token: a member switched off or removed loses
// every open stream now. A stream whose token has run out is ended, and one that was ended but
// whose client does not read the rest is cut off rather than holding its socket for ever.
void SyncService::sweep() {
  if (streams_.empty()) return;
  const std::int64_t now = now_seconds();
  std::map<std::string, bool> member;  // per user, once per sweep
  // Cut only after the loop, because a finished message leads to forget(), which removes entries
  // from the list being walked.
  std::vector<Stream*> gone;
  for (auto& owned : streams_) {
    Stream& s = *owned;
    // Already shut down; it stays in the list until its finished signal arrives.
    if (s.cut) continue;
    auto known = member.find(s.claims.user_id);
    if (known == member.end()) known = member.emplace(s.claims.user_id, is_member_(s.claims)).first;
    if (!known->second) {
      if (settings_.log_streams) log::info("sync", "stream cut: user " + s.claims.user_id + " is no longer a member");
      gone.push_back(&s);
    } else if (!s.ended && s.claims.expires_at <= now) {
      // The line has to come before close(), since append_line() drops whatever follows the end.
      // The drain period then runs from ended_at: ended at 100 with drain_seconds 30, the stream
      // is cut by the first sweep at 130 or later.
      append_line(s, R"({"token_expires_in":0})");
      close(s);
    } else if (s.ended && now - s.ended_at >= settings_.drain_seconds) {
      gone.push_back(&s);
    }
  }
  for (Stream* s : gone) cut(*s);
}

// Ends the connection under the stream at once, whatever is still queued for it: shutting the
// socket down makes the pending write fail, and the server then finishes the message.
void SyncService::cut(Stream& s) {
  // Set first, so that nothing more is appended and no page is read while the connection goes
  // down.
  s.cut = true;
  s.ended = true;
  s.filling = false;
  GSocket* socket = soup_server_message_get_socket(s.msg);
  // Falls back to the socket kept on the message under this key; with neither, only the flags
  // change.
  if (!socket) socket = static_cast<GSocket*>(g_object_get_data(G_OBJECT(s.msg), "velmora-socket"));
  if (socket) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  // A paused message would not try to write and so would not notice the shutdown.
  soup_server_message_unpause(s.msg);
}

// Takes "Token abc" or "Bearer abc", with the scheme's case as written. A missing or malformed
// header gives PSYNC_S2106; a token that fails verification, or whose user is no member, gives
// PSYNC_S2101.
std::variant<SyncClaims, AuthFailure> SyncService::authenticate(const char* header) const {
  if (!header || !*header) return AuthFailure{"PSYNC_S2106", "Authentication required"};
  std::string_view value(header);
  std::string_view token;
  for (const std::string_view scheme : {"Token ", "Bearer "})
    if (value.substr(0, scheme.size()) == scheme) token = value.substr(scheme.size());
  if (token.empty() || token.find(' ') != std::string_view::npos)
    return AuthFailure{"PSYNC_S2106", "Authentication required"};
  auto verified = verify_sync_token(key_, token, now_seconds());
  if (const auto* error = std::get_if<TokenError>(&verified))
    return AuthFailure{"PSYNC_S2101", std::string(describe(*error))};
  auto& claims = std::get<SyncClaims>(verified);
  if (!is_member_(claims)) return AuthFailure{"PSYNC_S2101", "unknown user"};
  return std::move(claims);
}

// nullopt means that this client has not yet asked for a write checkpoint; the line to the client
// then leaves the field out.
std::optional<std::int64_t> SyncService::current_write_checkpoint(const std::string& user_id,
                                                                  const std::string& client_id) {
  auto& q = db_.query("SELECT value FROM write_checkpoint WHERE user_id = ? AND client_id = ?");
  q.bind(1, user_id).bind(2, client_id);
  std::optional<std::int64_t> value;
  if (q.step()) value = q.int64(0);
  q.reset();
  return value;
}

// Counts per user and client: the first request returns 1, the next 2. Open streams of the same
// pair are scheduled so that they report the new value even if no op was added.
std::int64_t SyncService::create_write_checkpoint(const SyncClaims& claims, const std::string& client_id) {
  auto& q = db_.query(
      "INSERT INTO write_checkpoint (user_id, client_id, value) VALUES (?, ?, 1) "
      "ON CONFLICT (user_id, client_id) DO UPDATE SET value = value + 1 RETURNING value");
  q.bind(1, claims.user_id).bind(2, client_id);
  const std::int64_t value = q.step() ? q.int64(0) : 0;
  // Finishes the INSERT after its single RETURNING row; left half read, it would stay open on the
  // connection.
  q.reset();
  for (auto& s : streams_)
    if (s->claims.user_id == claims.user_id && s->client_id == client_id) schedule_diff(*s);
  return value;
}

void SyncService::buckets_changed(const std::set<std::string>& buckets) {
  for (auto& s : streams_)
    if (buckets.count(s->bucket)) schedule_diff(*s);
}

void SyncService::open_stream(SoupServerMessage* msg, const SyncClaims& claims, const Json& request) {
  auto owned = std::make_unique<Stream>();
  Stream& s = *owned;
  s.service = this;
  s.msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  s.claims = claims;
  s.bucket = RowStore::bucket_name(claims.organization_id);
  if (const auto id = request.find("client_id"); id != request.end() && id->is_string()) s.client_id = *id;
  // Resumes after the op id the client holds for its own bucket; entries for other buckets are
  // ignored. Without a match sent_up_to stays 0 and the whole log is sent.
  if (const auto held = request.find("buckets"); held != request.end() && held->is_array())
    for (const auto& b : *held)
      if (b.is_object() && b.value("name", Json()) == s.bucket) s.sent_up_to = parse_op_id(b.value("after", Json()));
  // Only the pointer moves into the list, so s stays valid.
  streams_.push_back(std::move(owned));
  if (settings_.log_streams)
    log::info("sync", "stream opened: user " + claims.user_id + ", bucket " + s.bucket + ", after " +
                          std::to_string(s.sent_up_to));

  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, "application/x-ndjson", nullptr);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Accel-Buffering", "no");
  // Otherwise libsoup would keep each written chunk for as long as the stream lives.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  // Connected before the first line is queued, because fill() relies on wrote-chunk to go on after
  // two chunks.
  s.wrote_chunk_handler = g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), &s);
  s.finished_handler = g_signal_connect(msg, "finished", G_CALLBACK(on_finished), &s);

  send_checkpoint(s);
  send_keepalive(s);  // arms the timer; the first line goes out after one period
}

void SyncService::append_line(Stream& s, std::string line) {
  if (s.ended) return;
  line.push_back('\n');
  SoupMessageBody* body = soup_server_message_get_response_body(s.msg);
  const std::size_t size = line.size();
  // The string goes on the heap so that its bytes stay put until libsoup has written them; the
  // GBytes deletes it with the last reference, and the body holds its own.
  auto* heap = new std::string(std::move(line));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                             heap);
  soup_message_body_append_bytes(body, bytes);
  g_bytes_unref(bytes);
  ++s.queued_chunks;
  // libsoup pauses a chunked response that has run out of chunks, so each append has to wake it.
  soup_server_message_unpause(s.msg);
}

void SyncService::send_checkpoint(Stream& s) {
  const BucketState state = rows_.bucket(s.bucket);  // invariant 3
  const auto write_checkpoint = current_write_checkpoint(s.claims.user_id, s.client_id);
  Json line = {{"checkpoint",
                {{"last_op_id", std::to_string(state.last_op_id)},
                 {"buckets", Json::array({{{"bucket", s.bucket},
                                           {"checksum", state.checksum},
                                           {"count", state.op_count},
                                           {"priority", 3}}})}}}};
  if (write_checkpoint) line["checkpoint"]["write_checkpoint"] = std::to_string(*write_checkpoint);
  append_line(s, line.dump());
  s.announced = state;
  s.announced_any = true;
  s.write_checkpoint_sent = write_checkpoint;
  // Fixes the end of this checkpoint: ops appended while its pages go out have higher ids and wait
  // for the next diff.
  s.target = state.last_op_id;
  s.filling = true;
  fill(s);
}

void SyncService::send_diff(Stream& s) {
  if (s.ended) return;
  const BucketState state = rows_.bucket(s.bucket);
  const auto write_checkpoint = current_write_checkpoint(s.claims.user_id, s.client_id);
  const bool bucket_changed = state.last_op_id != s.announced.last_op_id || state.checksum != s.announced.checksum;
  // Several changes may already have been covered by one diff, so there can be nothing left to
  // say. If only the write checkpoint moved, updated_buckets stays empty and fill() goes straight
  // to the completion line.
  if (!bucket_changed && write_checkpoint == s.write_checkpoint_sent) return;
  Json diff = {{"last_op_id", std::to_string(state.last_op_id)},
               {"updated_buckets", Json::array()},
               {"removed_buckets", Json::array()}};
  if (bucket_changed)
    diff["updated_buckets"].push_back(
        {{"bucket", s.bucket}, {"checksum", state.checksum}, {"count", state.op_count}, {"priority", 3}});
  if (write_checkpoint) diff["write_checkpoint"] = std::to_string(*write_checkpoint);
  append_line(s, Json{{"checkpoint_diff", diff}}.dump());
  s.announced = state;
  s.write_checkpoint_sent = write_checkpoint;
  s.target = state.last_op_id;
  s.filling = true;
  fill(s);
}

// Appends data pages while fewer than two chunks wait to be written; the rest follows from
// on_wrote_chunk, so a large first sync streams without holding the log in memory.
void SyncService::fill(Stream& s) {
  while (s.filling && !s.ended && s.queued_chunks < 2) {
    std::string line;
    std::int64_t last = s.sent_up_to;
    int count = 0;
    // With page_ops 2, target 5 and ops 1, 3 and 5, the first page holds 1 and 3 with has_more
    // true, the second holds 5 and the completion line. A client already past the target skips the
    // query.
    if (s.sent_up_to < s.target) {
      auto& q = db_.query(
          "SELECT op_id, op, object_type, object_id, data, checksum FROM op "
          "WHERE bucket = ? AND op_id > ? AND op_id <= ? ORDER BY op_id LIMIT ?");
      q.bind(1, s.bucket).bind(2, s.sent_up_to).bind(3, s.target).bind(4, settings_.page_ops);
      std::string ops;
      while (q.step()) {
        last = q.int64(0);
        if (count++) ops.push_back(',');
        ops += "{\"op_id\":\"" + std::to_string(last) + "\",\"op\":\"" + q.text(1) + "\"";
        // A MOVE has neither type nor id, so both fields are left out and its data is null. Its
        // checksum is unchanged, so an op superseded between two pages does not upset the
        // announced sum.
        if (!q.is_null(2)) {
          ops += ",\"object_type\":";
          append_json_string(ops, q.text(2));
          ops += ",\"object_id\":";
          append_json_string(ops, q.text(3));
        }
        ops += ",\"data\":";
        if (q.is_null(4)) ops += "null";
        else append_json_string(ops, q.text(4));
        ops += ",\"checksum\":" + std::to_string(q.int64(5)) + "}";
      }
      q.reset();
      if (count > 0) {
        // A full page that ends exactly at the target is the last one, so the count alone does not
        // decide.
        const bool more = count == settings_.page_ops && last < s.target;
        line = "{\"data\":{\"bucket\":";
        append_json_string(line, s.bucket);
        line += ",\"after\":\"" + std::to_string(s.sent_up_to) + "\",\"next_after\":\"" + std::to_string(last) +
                "\",\"has_more\":" + (more ? "true" : "false") + ",\"data\":[" + ops + "]}}";
      }
    }
    if (count == settings_.page_ops && last < s.target) {
      s.sent_up_to = last;
      append_line(s, std::move(line));
      continue;
    }
    // Last page of this checkpoint.
    s.sent_up_to = std::max(s.sent_up_to, s.target);
    // The last page and the completion line share one chunk, joined by a newline.
    if (!line.empty()) line.push_back('\n');
    line += "{\"checkpoint_complete\":{\"last_op_id\":\"" + std::to_string(s.target) + "\"}}";
    s.filling = false;
    append_line(s, std::move(line));
    // filling must be false by now, or schedule_diff() would only set pending again.
    if (s.pending) {
      s.pending = false;
      schedule_diff(s);
    }
  }
}

void SyncService::schedule_diff(Stream& s) {
  if (s.ended) return;
  if (s.filling) {
    s.pending = true;
    return;
  }
  // One idle source at a time, so a burst of changes ends in a single diff.
  if (!s.idle_source) s.idle_source = g_idle_add(on_idle, &s);
}

gboolean SyncService::on_idle(gpointer data) {
  auto& s = *static_cast<Stream*>(data);
  // Cleared first: the source goes away on return, and forget() must not remove it a second time.
  s.idle_source = 0;
  s.service->send_diff(s);
  s.service->db_.reset_all();
  return G_SOURCE_REMOVE;
}

// open_stream() calls this with no timer set, which only arms it; the timer's calls send a line
// and arm the next. With a period of 20 and 45 seconds left, lines go out at 20 and 40, and the
// end at 45.
void SyncService::send_keepalive(Stream& s) {
  const std::int64_t remaining = s.claims.expires_at - now_seconds();
  if (s.keepalive_source) {  // called by the timer: this is a due keepalive
    s.keepalive_source = 0;
    if (remaining <= 0) {
      append_line(s, R"({"token_expires_in":0})");
      close(s);
      return;
    }
    append_line(s, "{\"token_expires_in\":" + std::to_string(remaining) + "}");
  }
  if (remaining <= 0) {
    append_line(s, R"({"token_expires_in":0})");
    close(s);
    return;
  }
  const std::int64_t wait = std::min<std::int64_t>(settings_.keepalive_seconds, remaining);
  s.keepalive_source = g_timeout_add(static_cast<guint>(wait * 1000), on_keepalive, &s);
}

gboolean SyncService::on_keepalive(gpointer data) {
  auto& s = *static_cast<Stream*>(data);
  s.service->send_keepalive(s);
  return G_SOURCE_REMOVE;
}

// Ends the body in order: chunks already queued are still delivered, unlike with cut().
void SyncService::close(Stream& s) {
  if (s.ended) return;
  s.ended = true;
  s.ended_at = now_seconds();
  s.filling = false;
  soup_message_body_complete(soup_server_message_get_response_body(s.msg));
  soup_server_message_unpause(s.msg);
}

void SyncService::on_wrote_chunk(SoupServerMessage*, gpointer data) {
  auto& s = *static_cast<Stream*>(data);
  if (s.queued_chunks > 0) --s.queued_chunks;
  if (s.filling) {
    s.service->fill(s);
    s.service->db_.reset_all();
  }
}

void SyncService::on_finished(SoupServerMessage*, gpointer data) {
  auto* s = static_cast<Stream*>(data);
  s->service->forget(s);
}

// Sources and handlers go first because they point at s, and the message is released only after
// its handlers are disconnected. s is freed by the last line, so callers must not touch it
// afterwards.
void SyncService::forget(Stream* s) {
  if (s->idle_source) g_source_remove(s->idle_source);
  if (s->keepalive_source) g_source_remove(s->keepalive_source);
  g_signal_handler_disconnect(s->msg, s->wrote_chunk_handler);
  g_signal_handler_disconnect(s->msg, s->finished_handler);
  g_object_unref(s->msg);
  streams_.remove_if([s](const std::unique_ptr<Stream>& p) { return p.get() == s; });
}

}  // namespace velmora::server

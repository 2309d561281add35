/*
 * Gives a sync test both ends of the protocol: free functions that write the service's lines as
 * JSON text, and a fixture that feeds them to an Engine over a database in a temporary directory.
 * A test usually builds ops, puts them in a data_line, announces their sum in a checkpoint, feeds
 * both and a complete line, then reads the tables back. The builders check nothing, so wrong sums
 * or ids can be sent on purpose.
 */
#pragma once
// Shared by the sync tests: a real database file with the real schema, an Engine on it, builders
// for stream lines, and a signature of every visible table to compare outcomes by.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/test_support.h"
#include "sync/engine.h"
#include "sync/line_splitter.h"

namespace velmora::sync::testing {

using nlohmann::json;
using store::testing::TempDir;

// Any deterministic per-op checksum will do: the client only adds them up.
inline std::uint32_t fnv(std::string_view text) {
  // Unsigned arithmetic wraps modulo 2^32, so the result is the same on each platform.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// One bucket operation before it becomes JSON. The op text decides which fields op_json writes:
// type, id and subkey only for PUT and REMOVE, data only for PUT.
struct Op {
  std::string op = "PUT";
  std::int64_t op_id = 0;
  std::string type;
  std::string id;
  std::optional<json> data;  // PUT: the row object
  std::uint32_t checksum = 0;
  std::optional<std::string> subkey;
};

// The row is dumped to text before data is moved into the op, as the checksum needs it. The op id
// is not part of the hash, so the same row put twice under different ids has the same checksum.
inline Op put(std::int64_t op_id, std::string type, std::string id, json data) {
  std::string text = data.dump();
  return Op{"PUT", op_id, type, id, std::move(data), fnv("put." + type + "." + id + "." + text), std::nullopt};
}
inline Op remove_op(std::int64_t op_id, std::string type, std::string id) {
  return Op{"REMOVE", op_id, type, id, std::nullopt, fnv("delete." + type + "/" + id), std::nullopt};
}
// The caller supplies the checksum, as there is no row to hash. Passing the sum of the ops it
// replaces keeps the bucket total: 5 and 7 become one op with 12.
inline Op move_op(std::int64_t op_id, std::uint32_t checksum) { return Op{"MOVE", op_id, "", "", std::nullopt, checksum, std::nullopt}; }
inline Op clear_op(std::int64_t op_id, std::uint32_t checksum) { return Op{"CLEAR", op_id, "", "", std::nullopt, checksum, std::nullopt}; }

// Op ids go out as decimal strings, checksums as numbers.
inline json op_json(const Op& op) {
  json o = {{"op_id", std::to_string(op.op_id)}, {"op", op.op}, {"checksum", op.checksum}};
  if (op.op == "PUT" || op.op == "REMOVE") {
    o["object_type"] = op.type;
    o["object_id"] = op.id;
    o["subkey"] = op.subkey ? json(*op.subkey) : json(nullptr);
  }
  // The row is encoded twice: data is a JSON string holding the row's own JSON text, not a nested
  // object.
  if (op.op == "PUT") o["data"] = op.data ? json(op.data->dump()) : json(nullptr);
  return o;
}

inline std::string data_line(const std::string& bucket, const std::vector<Op>& ops) {
  json list = json::array();
  for (const auto& op : ops) list.push_back(op_json(op));
  return json{{"data", {{"bucket", bucket}, {"data", list}}}}.dump();
}

// Wrapping sum of the ops' checksums, as the service computes a bucket checksum.
inline std::uint32_t sum(const std::vector<Op>& ops) {
  // Wraps on overflow: 4294967295 and 2 give 1.
  std::uint32_t s = 0;
  for (const auto& op : ops) s += op.checksum;
  return s;
}

// What a checkpoint claims about a bucket. The checksum is whatever the test passes, so a mismatch
// with the data sent is easy to stage.
struct BucketSum {
  BucketSum(std::string name, std::uint32_t sum, int prio = 3, std::optional<std::int64_t> ops = std::nullopt)
      : bucket(std::move(name)), checksum(sum), priority(prio), count(ops) {}
  std::string bucket;
  std::uint32_t checksum;
  int priority;
  std::optional<std::int64_t> count;
};

inline json bucket_list(const std::vector<BucketSum>& buckets) {
  json list = json::array();
  for (const auto& b : buckets) {
    json item = {{"bucket", b.bucket}, {"checksum", b.checksum}, {"priority", b.priority}};
    // Without a count the key is left out, not sent as null; write_checkpoint in the checkpoint
    // lines is treated alike.
    if (b.count) item["count"] = *b.count;
    list.push_back(item);
  }
  return list;
}

inline std::string checkpoint(std::int64_t last_op_id, const std::vector<BucketSum>& buckets,
                              std::optional<std::int64_t> write_checkpoint = std::nullopt) {
  json c = {{"last_op_id", std::to_string(last_op_id)}, {"buckets", bucket_list(buckets)}};
  if (write_checkpoint) c["write_checkpoint"] = std::to_string(*write_checkpoint);
  return json{{"checkpoint", c}}.dump();
}

// Updated buckets carry their full new entry, removed ones just their name.
inline std::string checkpoint_diff(std::int64_t last_op_id, const std::vector<BucketSum>& updated,
                                   const std::vector<std::string>& removed,
                                   std::optional<std::int64_t> write_checkpoint = std::nullopt) {
  json d = {{"last_op_id", std::to_string(last_op_id)}, {"updated_buckets", bucket_list(updated)}, {"removed_buckets", removed}};
  if (write_checkpoint) d["write_checkpoint"] = std::to_string(*write_checkpoint);
  return json{{"checkpoint_diff", d}}.dump();
}

inline std::string complete(std::int64_t last_op_id) {
  return json{{"checkpoint_complete", {{"last_op_id", std::to_string(last_op_id)}}}}.dump();
}
inline std::string partial_complete(std::int64_t last_op_id, int priority) {
  return json{{"partial_checkpoint_complete", {{"last_op_id", std::to_string(last_op_id)}, {"priority", priority}}}}.dump();
}

// A database file with the real schema and an engine on it.
class SyncFixture {
 public:
  explicit SyncFixture(EngineOptions options = {}, std::string file = "sync.db")
      : database_(std::make_shared<store::Database>(dir_.path() / file, store::testing::real_schema())) {
    open_engine(std::move(options));
  }

  // Can be called again in a test to play a restart: the old engine goes before the new one is
  // made, so two engines never share the database, while the file and its rows stay.
  // begin_iteration makes it ready for lines at once.
  void open_engine(EngineOptions options = {}) {
    engine_.reset();
    engine_ = std::make_unique<Engine>(*database_, std::move(options));
    auto opened = engine_->open();
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    engine_->begin_iteration();
  }

  Engine& engine() { return *engine_; }
  store::Database& database() { return *database_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  Step feed(std::string_view line) { return engine_->handle_text(line); }

  // Feeds lines until one does not say proceed; returns that step (or the last).
  Step feed_all(const std::vector<std::string>& lines) {
    // An empty list returns this default step, without the engine having seen anything.
    Step step;
    for (const auto& line : lines) {
      step = feed(line);
      if (step.next != Next::proceed) return step;
    }
    return step;
  }

  // Feeds a byte stream cut into the given piece sizes (0 = whole) through the line splitter.
  Step feed_bytes(std::string_view bytes, const std::vector<std::size_t>& pieces = {}) {
    LineSplitter splitter(kMaxLineBytes);
    Step last;
    auto on_line = [&](std::string_view line) {
      last = feed(line);
      return last.next == Next::proceed;
    };
    std::size_t at = 0, piece = 0;
    while (at < bytes.size()) {
      // The sizes are used in turn and start over at the end: {3, 5} cuts 10 bytes into 3, 5 and
      // 2. An empty list feeds all bytes at once, and an entry of 0 counts as 1 so that the loop
      // moves on.
      std::size_t n = pieces.empty() ? bytes.size() : std::max<std::size_t>(1, pieces[piece++ % pieces.size()]);
      n = std::min(n, bytes.size() - at);
      if (!splitter.feed(bytes.substr(at, n), on_line)) return last;
      at += n;
    }
    // Gives the splitter the end of input, as the real stream does, for a last line without a
    // newline.
    splitter.finish(on_line);
    return last;
  }

  store::QueryResult query(const std::string& sql, store::Params params = {}) {
    return store::testing::read(*database_, sql, std::move(params));
  }

  std::int64_t count(const std::string& table) {
    auto r = query("SELECT count(*) FROM \"" + table + "\"");
    return std::get<std::int64_t>(r.rows.at(0).at(0));
  }

  // Every visible table's rows in id order, as one text: equal texts, equal tables.
  std::string signature() {
    std::string out;
    for (const auto& table : database_->schema().tables) {
      auto r = store::testing::wait<store::QueryResult>([&](auto done) {
        store::Query q{"SELECT * FROM \"" + table.name + "\" ORDER BY id", {}, store::Output::json, -1};
        database_->read(std::move(q), done);
      });
      // A failed read marks the test as failed but goes on, with "?" in place of the table's rows.
      EXPECT_TRUE(r.ok());
      out += table.name + ":" + (r.ok() ? r.value().json : std::string("?")) + "\n";
    }
    return out;
  }

  std::string title_of(const std::string& table, const std::string& id, const std::string& column = "name") {
    auto r = query("SELECT \"" + column + "\" FROM \"" + table + "\" WHERE id = ?", {std::string(id)});
    if (r.rows.empty()) return "<none>";
    if (auto* s = std::get_if<std::string>(&r.rows[0][0])) return *s;
    return "<not text>";
  }

 private:
  // Members are destroyed in reverse: the engine first, as it refers to the database, then the
  // fixture's hold on the database, then the directory with its file.
  TempDir dir_;
  std::shared_ptr<store::Database> database_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace velmora::sync::testing

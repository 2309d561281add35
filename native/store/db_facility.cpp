/*
 * Turns the page's JSON calls into calls on an open database, and their results or errors into
 * replies. Handlers find the database by name, build a query and pass on a callback that replies
 * when the database has finished. They share one registry, and a database must be opened through
 * it before other calls can find it. Commits flow the other way: a listener on the registry turns
 * them into events for the page.
 */
#include "store/db_facility.h"
#include "base/refusal.h"
#include "store/value.h"

#include <string>
#include <string_view>

namespace velmora::store {

namespace {

using bridge::Json;
using bridge::Reply;

// Whether SQLite's JSON text `json` may hold an integer beyond what the page reads exactly
// (±2^53 - 1 has 16 digits): a run of 16 digits or more, in a number or, rarely, in a string.
bool may_hold_big_integer(std::string_view json) {
  int run = 0;
  for (char c : json) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    // A yes may be a false alarm that costs only a parse: 1234567890123456 is within range but has
    // 16 digits. A no is certain, since the largest 15-digit number, 999999999999999, is below
    // 2^53.
    if (run >= 16) return true;
  }
  return false;
}

// The reply's JSON text, written directly: a bulk import queues thousands of entries in one
// transaction, and taking each entry's data apart into objects only to print it again held the
// database's reader thread (and the page's reads behind it) for most of a second. The data is
// SQLite's own JSON object text, copied as it is unless it may hold a large integer; data that is
// not JSON goes as an empty object.
std::string crud_transaction_text(const CrudTransaction& transaction) {
  // An estimate that spares the string repeated growth: 96 per entry stands for keys, punctuation
  // and numbers. With a table name of 5 bytes, an id of 36 and data of 100, an entry reserves 237.
  // If escaping needs more, the string grows.
  std::size_t size = 64;
  for (const auto& entry : transaction.entries) size += 96 + entry.table.size() + entry.id.size() + (entry.data_json ? entry.data_json->size() : 0);
  std::string out;
  out.reserve(size);
  out += "{\"transactionId\":" + std::to_string(transaction.transaction_id) + ",\"crud\":[";
  bool first = true;
  for (const auto& entry : transaction.entries) {
    if (!first) out += ',';
    first = false;
    out += "{\"clientId\":" + std::to_string(entry.client_id) + ",\"transactionId\":" + std::to_string(entry.transaction_id) +
           ",\"op\":";
    append_json_string(out, entry.op);
    out += ",\"table\":";
    append_json_string(out, entry.table);
    out += ",\"id\":";
    append_json_string(out, entry.id);
    if (entry.data_json) {
      out += ",\"opData\":";
      if (!entry.data_valid) {
        out += "{}";
      } else if (may_hold_big_integer(*entry.data_json)) {
        // With exceptions off, bad text gives a discarded value, so one bad entry becomes {} and
        // the rest of the transaction still goes out.
        Json data = Json::parse(*entry.data_json, nullptr, false);
        out += data.is_discarded() ? "{}" : page_safe(std::move(data)).dump();
      } else {
        out += *entry.data_json;
      }
    }
    out += '}';
  }
  out += "]}";
  return out;
}

class Facility {
 public:
  explicit Facility(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

  // Throws instead of returning null, so handlers can chain a call straight onto the result. The
  // returned pointer also keeps the database alive during that call.
  std::shared_ptr<Database> database(const Json& args) const {
    auto name = bridge::require_string(args, "db");
    auto database = registry_->find(name);
    if (!database) throw bridge::ArgumentError("database '" + name + "' is not open");
    return database;
  }

  static Query query(const Json& args, std::int64_t max_rows = -1) {
    Query q;
    q.sql = bridge::require_string(args, "sql");
    // The const operator[] must not be used on a missing key, hence the contains check; absent
    // params go on as JSON null.
    auto params = params_from_json(args.contains("params") ? args["params"] : Json());
    if (!params) throw bridge::ArgumentError(params.error().message);
    q.params = std::move(params.value());
    q.output = Output::json;
    q.max_rows = max_rows;
    // A null watch counts as absent. Length is in bytes: 200 is accepted, 201 refused. Without a
    // watch, base is ignored.
    if (const auto watch = args.find("watch"); watch != args.end() && !watch->is_null()) {
      if (!watch->is_string() || watch->get_ref<const std::string&>().empty() || watch->get_ref<const std::string&>().size() > 200)
        throw bridge::ArgumentError("watch must be a non-empty string of at most 200 characters");
      q.watch = *watch;
      if (args.contains("base") && !args["base"].is_null()) q.base = integer(args, "base");
    }
    return q;
  }

  static std::int64_t integer(const Json& args, const char* name) {
    return bridge::require(args, name, Json::value_t::number_integer).get<std::int64_t>();
  }

  static Done<QueryResult> answer_query(Reply reply) {
    // Taking the result by value lets its JSON text, which query asked for with Output::json, be
    // moved into the reply instead of copied.
    return [reply = std::move(reply)](Result<QueryResult> result) mutable {
      if (!result) return reply(bridge::refusal(result.error().code, result.error().message));
      reply(bridge::ok_json_text(std::move(result.value().json)));
    };
  }

  static Done<void> answer_null(Reply reply) {
    return [reply = std::move(reply)](Status status) {
      reply(status ? bridge::ok_null() : bridge::refusal(status.error().code, status.error().message));
    };
  }

  std::shared_ptr<Registry> registry_;
};

}  // namespace

std::shared_ptr<Registry> register_db_facility(bridge::Dispatcher& dispatcher, bridge::EventSink events,
                                               std::filesystem::path data_dir) {
  auto registry = std::make_shared<Registry>(std::move(data_dir));
  auto facility = std::make_shared<Facility>(registry);

  registry->add_listener([events](const Database& database, const CommitInfo& info) {
    if (info.tables.empty()) return;
    Json event{{"db", database.name()}, {"tables", info.tables}};
    // A local commit is heard on the writer thread that ran its writes: it says which columns
    // they set, where they only updated rows, so that reads of other columns need not re-run.
    if (info.source == CommitSource::local) {
      // The call names neither database nor commit, so only the thread it runs on ties the
      // footprint to this commit; it must stay inside this listener.
      const WriteFootprint written = take_page_writes();
      Json columns = Json::object();
      for (const auto& table : info.tables) {
        const auto found = written.tables.find(table);
        // A table is left out of columns if it has no footprint, has rows set or lists no columns,
        // and must then be taken as changed throughout. If a had only column x updated and b has
        // rows set, the event carries tables a and b, but columns for a alone.
        if (found == written.tables.end() || found->second.rows || found->second.columns.empty()) continue;
        columns[table] = found->second.columns;
      }
      if (!columns.empty()) event["columns"] = std::move(columns);
    }
    events("db.tablesChanged", event.dump());
  });

  // A chain in which each step needs the one before to succeed: check the schema, open, wait until
  // ready, roll back a leftover transaction, reply. The first failure sends its refusal and ends
  // the chain.
  dispatcher.add("db", "open", [facility](const Json& args, Reply reply) {
    auto name = bridge::require_string(args, "name");
    auto schema = parse_schema(bridge::require(args, "schema", Json::value_t::object));
    if (!schema) return reply(bridge::refusal(schema.error().code, schema.error().message));
    auto database = facility->registry_->open(name, schema.value());
    if (!database) return reply(bridge::refusal(database.error().code, database.error().message));
    // A page opens each database once per load; a write transaction still open at that moment
    // belongs to a page that is gone, and would hold every later write back.
    database.value()->ready([reply, name, database = database.value()](Status status) {
      if (!status) return reply(bridge::refusal(status.error().code, status.error().message));
      // Replying only after the rollback means a page that waits for the answer cannot have its
      // own new transaction rolled back here. Finding nothing to abandon is also a success.
      database->abandon_open_transaction([reply, name](Result<bool> abandoned) {
        if (!abandoned) return reply(bridge::refusal(abandoned.error().code, abandoned.error().message));
        reply(bridge::ok(Json{{"db", name}}));
      });
    });
  });

  dispatcher.add("db", "execute", [facility](const Json& args, Reply reply) {
    facility->database(args)->execute(Facility::query(args), Facility::answer_query(std::move(reply)));
  });
  dispatcher.add("db", "getAll", [facility](const Json& args, Reply reply) {
    facility->database(args)->read(Facility::query(args), Facility::answer_query(std::move(reply)));
  });
  dispatcher.add("db", "unwatch", [facility](const Json& args, Reply reply) {
    facility->database(args)->forget_watch(bridge::require_string(args, "watch"), Facility::answer_null(std::move(reply)));
  });
  // The answer has the same shape as for getAll, so no match is an empty row list and not an
  // error.
  dispatcher.add("db", "getOptional", [facility](const Json& args, Reply reply) {
    facility->database(args)->read(Facility::query(args, 1), Facility::answer_query(std::move(reply)));
  });

  // The number returned is what txExecute, commit and rollback take as tx to name this
  // transaction.
  dispatcher.add("db", "begin", [facility](const Json& args, Reply reply) {
    facility->database(args)->begin([reply](Result<std::int64_t> tx) {
      reply(tx ? bridge::ok(Json{{"tx", tx.value()}}) : bridge::refusal(tx.error().code, tx.error().message));
    });
  });
  dispatcher.add("db", "txExecute", [facility](const Json& args, Reply reply) {
    std::int64_t max_rows = -1;
    // Absent and null both leave -1, the value a plain execute uses.
    if (args.contains("maxRows") && !args["maxRows"].is_null()) max_rows = Facility::integer(args, "maxRows");
    facility->database(args)->execute_in(Facility::integer(args, "tx"), Facility::query(args, max_rows),
                                         Facility::answer_query(std::move(reply)));
  });
  dispatcher.add("db", "commit", [facility](const Json& args, Reply reply) {
    facility->database(args)->commit(Facility::integer(args, "tx"), Facility::answer_null(std::move(reply)));
  });
  dispatcher.add("db", "rollback", [facility](const Json& args, Reply reply) {
    facility->database(args)->rollback(Facility::integer(args, "tx"), Facility::answer_null(std::move(reply)));
  });

  dispatcher.add("db", "getNextCrudTransaction", [facility](const Json& args, Reply reply) {
    facility->database(args)->next_crud_transaction([reply](Result<std::optional<CrudTransaction>> next) {
      // The outer Result carries a failure and the inner optional an empty queue, so they are
      // tested in that order; an empty queue is a success answered with null.
      if (!next) return reply(bridge::refusal(next.error().code, next.error().message));
      if (!next.value()) return reply(bridge::ok_null());
      reply(bridge::ok_json_text(crud_transaction_text(*next.value())));
    });
  });
  dispatcher.add("db", "complete", [facility](const Json& args, Reply reply) {
    facility->database(args)->complete(Facility::integer(args, "transactionId"), Facility::integer(args, "lastClientId"),
                                       [reply](Result<std::int64_t> removed) {
                                         reply(removed ? bridge::ok(Json{{"removed", removed.value()}})
                                                       : bridge::refusal(removed.error().code, removed.error().message));
                                       });
  });
  dispatcher.add("db", "getUploadQueueStats", [facility](const Json& args, Reply reply) {
    facility->database(args)->upload_queue_count([reply](Result<std::int64_t> count) {
      reply(count ? bridge::ok(Json{{"count", count.value()}}) : bridge::refusal(count.error().code, count.error().message));
    });
  });

  // Ownership is shared with the facility, which the handlers hold, so dropping the returned
  // pointer alone does not destroy the registry.
  return registry;
}

}  // namespace velmora::store

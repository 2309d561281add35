/*
 * Keeps full-text copies of searched columns in step with their tables and turns LIKE patterns
 * into queries on them. On each connection install_search() registers the tokenizer and the SQL
 * function velmora_search(); both must be there before an index is created, written or queried.
 * apply_search_indexes() then compares the statements built from the schema with those stored in
 * the file, and drops, creates and fills only what differs. Text reaches the tokenizer both from
 * stored rows and from the quoted trigrams of search_match(), so the two sides must cut and fold
 * it alike.
 */
#include "store/search_index.h"

#include <map>

#include "store/sqlite.h"
#include "store/unicode_like.h"

namespace velmora::store {

namespace {

constexpr const char* kTokenizer = "velmora_trigram";
// Closes the last pair of a text, so that every pair of characters starts a trigram.
constexpr char32_t kEndMark = 0x01;

// Picks the length by range: one byte below 0x80, two below 0x800, three below 0x10000, four
// above. For example, ж (0x436) gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x36 = 0xB6.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Hands FTS5 one token per window of three folded characters. A stored "Иван" gives "ива", "ван"
// and "ан" plus the end mark; the same word in a query gives only the first two, since more text
// may follow it in a row.
int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
  std::string_view input(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  // The folded text, and for each character where it starts there and in the input (one past
  // the last character too). Reused: no allocation per row once they have grown.
  thread_local std::string folded;
  thread_local std::vector<int> at, from;
  folded.clear();
  at.clear();
  from.clear();
  // decode_char() moves i past the character it reads. Folding may change a character's byte
  // length, so positions in the folded text and in the input are recorded separately.
  for (std::size_t i = 0; i < input.size();) {
    at.push_back(static_cast<int>(folded.size()));
    from.push_back(static_cast<int>(i));
    append_utf8(folded, fold_case(decode_char(input, i)));
  }
  std::size_t chars = at.size();
  bool query = flags & FTS5_TOKENIZE_QUERY;
  // Without the mark a stored "ab" would give no trigram at all, and the prefix query for "ab"
  // would miss the row. Queries never get it, as it would tie the match to the end of a text. A
  // single character yields no token either way.
  if (!query && chars >= 2) {
    at.push_back(static_cast<int>(folded.size()));
    from.push_back(static_cast<int>(input.size()));
    append_utf8(folded, kEndMark);
    ++chars;
  }
  // The closing entry lets the last window read at[i + width] when i + width equals chars.
  at.push_back(static_cast<int>(folded.size()));
  from.push_back(static_cast<int>(input.size()));
  // "%ab%": the prefix of every trigram that starts with the pair (the query asks for a prefix).
  const std::size_t width = query && chars == 2 ? 2 : 3;
  for (std::size_t i = 0; i + width <= chars; ++i) {
    // The token bytes come from the folded text, the offsets from the input, as FTS5 expects. Any
    // code but SQLITE_OK from the callback stops the work and is passed on.
    if (int rc = token(context, 0, folded.data() + at[i], at[i + width] - at[i], from[i], from[i + width]); rc != SQLITE_OK)
      return rc;
  }
  return SQLITE_OK;
}

int create_tokenizer(void*, const char**, int arguments, Fts5Tokenizer** out) {
  if (arguments != 0) return SQLITE_ERROR;
  static int instance;  // stateless: every table shares one
  *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
  return SQLITE_OK;
}

// Nothing to free: the handle points at the static in create_tokenizer().
void delete_tokenizer(Fts5Tokenizer*) {}

void search_function(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  // Returning without a result gives SQL NULL, the same answer as for a pattern the index cannot
  // serve.
  if (!text) return;
  auto match = search_match({reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))});
  // SQLITE_TRANSIENT makes SQLite copy the text, which dies with match at the end of this
  // function.
  if (match) sqlite3_result_text64(context, match->data(), match->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Gets the FTS5 interface the documented way: fts5() writes its address through the bound pointer
// while the statement steps. If preparing or stepping fails, the result stays null and
// install_search() reports it.
fts5_api* fts5(sqlite3* db) {
  fts5_api* api = nullptr;
  auto statement = prepare(db, "SELECT fts5(?1)");
  if (!statement) return nullptr;
  sqlite3_bind_pointer(statement.value().get(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement.value().get());
  return api;
}

// The prefix goes before each quoted name: for the Lead index "NEW." gives NEW."name",
// NEW."email", NEW."phone".
std::string column_list(const SearchIndex& index, std::string_view prefix) {
  std::string out;
  for (std::size_t i = 0; i < index.columns.size(); ++i)
    out += (i ? ", " : "") + std::string(prefix) + quote_identifier(index.columns[i]);
  return out;
}

}  // namespace

const std::vector<SearchIndex>& search_indexes() {
  // The columns each section's palette search tests with LIKE.
  static const std::vector<SearchIndex> indexes{
      {"Deal", "velmora_search_deal", {"title"}},
      {"Lead", "velmora_search_lead", {"name", "email", "phone"}, "createdAt"},
      {"Project", "velmora_search_project", {"name"}},
      {"Company", "velmora_search_company", {"name", "industry"}},
      {"Contact", "velmora_search_contact", {"firstName", "lastName", "email", "phone"}},
      {"Task", "velmora_search_task", {"title"}, "updatedAt"},
      {"Invoice", "velmora_search_invoice", {"number"}, "issueDate"},
  };
  return indexes;
}

std::optional<std::string> search_match(std::string_view pattern) {
  // The length check comes first because a lone "%" is both front and back, and size() - 2 would
  // wrap around.
  if (pattern.size() < 2 || pattern.front() != '%' || pattern.back() != '%') return std::nullopt;
  std::string_view inner = pattern.substr(1, pattern.size() - 2);
  // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before it.
  if (inner.find_first_of(std::string_view("%_\0", 3)) != std::string_view::npos) return std::nullopt;
  std::vector<std::size_t> at;  // where each character starts, and the end
  for (std::size_t i = 0; i < inner.size();) {
    at.push_back(i);
    decode_char(inner, i);
  }
  const std::size_t chars = at.size();
  at.push_back(inner.size());
  if (chars < 2) return std::nullopt;
  // Takes character positions, not bytes, and doubles each quote inside: the three characters a"b
  // become "a""b".
  const auto quoted = [&](std::size_t from, std::size_t to) {
    std::string out = "\"";
    for (char c : inner.substr(at[from], at[to] - at[from])) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + '"';
  };
  if (chars == 2) return quoted(0, 2) + " *";
  // The index keeps no positions: every trigram of the text, each a phrase of its own token.
  std::string match;
  // Compares the trigrams as typed, before folding, so case variants may both stay, which only
  // repeats a condition. The views point into the caller's pattern, which outlives the set.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i + 3 <= chars; ++i) {
    if (!seen.insert(inner.substr(at[i], at[i + 3] - at[i])).second) continue;
    if (!match.empty()) match += " AND ";
    match += quoted(i, i + 3);
  }
  return match;
}

Status install_search(sqlite3* db) {
  fts5_api* api = fts5(db);
  if (!api || api->iVersion < 2) return error("store.sql", "this SQLite has no FTS5");
  static fts5_tokenizer tokenizer{create_tokenizer, delete_tokenizer, tokenize};
  if (api->xCreateTokenizer(api, kTokenizer, nullptr, &tokenizer, nullptr) != SQLITE_OK)
    return error("store.sql", std::string("tokenizer: ") + sqlite3_errmsg(db));
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(db, "velmora_search", 1, flags, nullptr, search_function, nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return error("store.sql", std::string("velmora_search(): ") + sqlite3_errmsg(db));
  return {};
}

// Until the triggers are made again, writes to the searched tables do not reach their indexes. The
// index tables and order indexes stay.
Status drop_search_triggers(sqlite3* db) {
  for (const auto& index : search_indexes())
    for (const char* trigger : {"_insert", "_update", "_delete"})
      if (auto s = exec(db, "DROP TRIGGER IF EXISTS main." + quote_identifier(std::string(index.name) + trigger)); !s) return s;
  return {};
}

Status remake_search_indexes(sqlite3* db, const Schema& schema, const std::set<std::string, std::less<>>& tables) {
  // The caller dropped every trigger first (drop_search_triggers); apply_search_indexes() makes
  // them again with the indexes.
  for (const auto& index : search_indexes()) {
    // An index whose table is not in the set keeps its entries and only gets its triggers back, so
    // the set must name every searched table written since the triggers were dropped.
    if (!tables.count(index.table)) continue;
    if (auto s = exec(db, "DROP TABLE IF EXISTS main." + quote_identifier(std::string(index.name))); !s) return s;
  }
  return apply_search_indexes(db, schema);
}

// The order of the statements is part of the contract: apply_search_indexes() pairs them by
// position with object names. Their text is compared with what the file stores, so even a change
// of spacing makes an index be rebuilt.
std::optional<std::vector<std::string>> search_index_sql(const Schema& schema, const SearchIndex& index) {
  const Table* table = schema.find(index.table);
  if (!table) return std::nullopt;
  for (auto column : index.columns) {
    bool present = false;
    for (const auto& c : table->columns) present = present || c.name == column;
    if (!present) return std::nullopt;
  }
  const std::string name(index.name);
  const std::string fts = quote_identifier(name);
  const std::string on = quote_identifier(table->name);
  // Triggers may not name the schema in their statements; the index lives beside its table.
  const std::string remove_old = "DELETE FROM " + fts + " WHERE rowid = OLD.rowid; ";
  // The update trigger runs remove_old before this, so a row whose rowid changed leaves no entry
  // under the old one.
  const std::string insert_new = "DELETE FROM " + fts + " WHERE rowid = NEW.rowid; INSERT INTO " + fts + " (rowid, " +
                                 column_list(index, "") + ") VALUES (NEW.rowid, " + column_list(index, "NEW.") + "); ";
  std::vector<std::string> statements{
      "CREATE VIRTUAL TABLE " + fts + " USING fts5(" + column_list(index, "") + ", tokenize = '" + kTokenizer +
          "', prefix = '2', columnsize = 0, detail = none)",
      // A row replaced by INSERT OR REPLACE (a page's own write may be one) leaves without its
      // delete trigger: its entry stays behind, pointing at no row, and a later row given the same
      // rowid first clears it. Synced rows are updated in place and keep their rowid.
      "CREATE TRIGGER " + quote_identifier(name + "_insert") + " AFTER INSERT ON " + on + " BEGIN " + insert_new +
          "END",
      "CREATE TRIGGER " + quote_identifier(name + "_update") + " AFTER UPDATE OF " + column_list(index, "") + " ON " + on +
          " BEGIN " + remove_old + insert_new + "END",
      "CREATE TRIGGER " + quote_identifier(name + "_delete") + " AFTER DELETE ON " + on + " BEGIN " + remove_old +
          "END",
  };
  if (auto order = search_order_index_sql(schema, index)) statements.push_back(std::move(*order));
  return statements;
}

// For Lead this gives an index named velmora_search_lead_order on "createdAt" DESC, id.
std::optional<std::string> search_order_index_sql(const Schema& schema, const SearchIndex& index) {
  if (index.newest_first.empty()) return std::nullopt;
  const Table* table = schema.find(index.table);
  if (!table) return std::nullopt;
  bool present = false;
  for (const auto& c : table->columns) present = present || c.name == index.newest_first;
  if (!present) return std::nullopt;
  const std::string column = quote_identifier(index.newest_first);
  return "CREATE INDEX " + quote_identifier(std::string(index.name) + "_order") + " ON " + quote_identifier(table->name) +
         " (" + column + " DESC, id) WHERE " + column + " > ''";
}

// Stops at the first failure with earlier drops and creations already done, so the caller's
// transaction has to undo them.
Status apply_search_indexes(sqlite3* db, const Schema& schema) {
  // What this build wants, by object name, and what the file holds.
  struct Wanted {
    std::string sql;
    const SearchIndex* fill;  // set for the index table itself
  };
  std::map<std::string, Wanted> wanted;
  std::vector<std::string> order;
  for (const auto& index : search_indexes()) {
    auto statements = search_index_sql(schema, index);
    if (!statements) continue;
    const std::string name(index.name);
    // Parallel to the statements; the last name goes unused when an index has no order statement.
    const std::string names[] = {name, name + "_insert", name + "_update", name + "_delete", name + "_order"};
    for (std::size_t i = 0; i < statements->size(); ++i) {
      wanted[names[i]] = Wanted{(*statements)[i], i == 0 ? &index : nullptr};
      order.push_back(names[i]);
    }
  }
  std::map<std::string, std::pair<std::string, std::string>> present;  // name → (type, sql)
  {
    // The underscores are escaped because LIKE takes a bare one for any character. FTS5's own
    // backing tables match the name too, but are stored as plain CREATE TABLE, so the sql test
    // leaves them out; they go with their virtual table.
    auto existing = prepare(db,
                            "SELECT name, type, sql FROM main.sqlite_master WHERE name LIKE 'velmora\\_search\\_%' ESCAPE '\\' "
                            "AND (type IN ('trigger', 'index') OR sql LIKE 'CREATE VIRTUAL TABLE%') AND sql IS NOT NULL");
    if (!existing) return existing.error();
    while (sqlite3_step(existing.value().get()) == SQLITE_ROW) {
      auto text = [&](int column) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(existing.value().get(), column));
        return std::string(value ? value : "");
      };
      present[text(0)] = {text(1), text(2)};
    }
  }
  // Triggers first: one left without its index table would fail every write to its table.
  for (const char* type : {"trigger", "index", "table"}) {
    for (const auto& [name, found] : present) {
      if (found.first != type) continue;
      auto it = wanted.find(name);
      // Only an object with the wanted text stays; one no longer wanted or defined otherwise is
      // dropped.
      if (it != wanted.end() && it->second.sql == found.second) continue;
      const char* kind = found.first == "trigger" ? "TRIGGER" : found.first == "index" ? "INDEX" : "TABLE";
      if (auto s = exec(db, std::string("DROP ") + kind + " IF EXISTS main." + quote_identifier(name));
          !s)
        return s;
    }
  }
  for (const auto& name : order) {
    auto it = present.find(name);
    const Wanted& want = wanted[name];
    // An object dropped above is still listed in present, but its text differs from the wanted
    // one, so it is created again here.
    if (it != present.end() && it->second.second == want.sql) continue;
    if (auto s = exec(db, want.sql); !s) return s;
    // A new index table is filled before its triggers are created, as they come later in the
    // order. Rowids are carried over because triggers and searches match entries to rows by them.
    if (want.fill) {
      const SearchIndex& index = *want.fill;
      if (auto s = exec(db, "INSERT INTO main." + quote_identifier(std::string(index.name)) + " (rowid, " +
                                column_list(index, "") + ") SELECT rowid, " + column_list(index, "") + " FROM main." +
                                quote_identifier(std::string(index.table)));
          !s)
        return s;
    }
  }
  return {};
}

}  // namespace velmora::store

// The palette's search index: it hands over every row LIKE finds (and with the LIKE on top, just
// those), through local writes, synced rows, deletes and a rebuild; typed text is never query
// syntax; folding is the LIKE's.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/applier.h"
#include "store/search_index.h"
#include "store/unicode_like.h"
#include "test_support.h"

namespace velmora::store {
namespace {

using namespace testing;

const char* const kLikeSql = R"(SELECT id FROM "Contact"
  WHERE "firstName" LIKE ? OR "lastName" LIKE ? OR email LIKE ? OR phone LIKE ? ORDER BY id)";
// The index alone: it keeps no positions, so a text with every trigram of the typed one, apart,
// is among what it hands over.
const char* const kIndexSql = R"(SELECT c.id FROM velmora_search_contact(velmora_search(?)) s
  CROSS JOIN "Contact" c ON c.rowid = s.rowid ORDER BY c.id)";
// As the sections search: the LIKE kept on what the index hands over.
const char* const kIndexLikeSql = R"(SELECT c.id FROM velmora_search_contact(velmora_search(?)) s
  CROSS JOIN "Contact" c ON c.rowid = s.rowid
  WHERE c."firstName" LIKE ? OR c."lastName" LIKE ? OR c.email LIKE ? OR c.phone LIKE ? ORDER BY c.id)";

// What people type, and what they could type to break a query: case variants, ё and е, two
// letters, LIKE wildcards, quotes and FTS5 syntax.
const char* const kTyped[] = {
    "иван", "ИВАН", "Иван", "иВаН", "ив", "ИВ", "ан", "петр", "пётр", "ПЁТР", "ёлкин", "ЕЛКИН", "ёл", "ел",
    "ivan", "IVAN", "example", "ex", "ru", "900", "+7", "-22-", "ян", "ЯН", "ли", "ab", "ba", "xab", "aby", "Ли ",
    "o'brien", "O'", "\"hi\"", "\"", "\"\"", "say \"hi", "and or", "AND", "OR", "NEAR(x)", "near", "x)", "*", "c*d",
    "a_b", "50%", "%", "_", "%%", "a%b", "^ab", "-ab", "email:ex", "{a b}", "ÀÉÎ", "àéî", "Ĳ", "ĳ", "ὀδυσσ",
    "ΟΔΥΣΣ", "(495)", "и", "", "   ", "нет такого",
};

struct Contact {
  const char* id;
  const char* first;
  const char* last;
  const char* email;
  const char* phone;
};

const Contact kContacts[] = {
    {"k01", "Иван", "Петров", "ivan@example.com", "+7 900 111-22-33"},
    {"k02", "иван", "Сидоров", nullptr, nullptr},
    {"k03", "ИВАН", nullptr, "IVAN@EXAMPLE.RU", nullptr},
    {"k04", "Ёлкин", "Пётр", nullptr, nullptr},
    {"k05", "Елкин", "Петр", nullptr, nullptr},
    {"k06", "Ян", "Ли", nullptr, nullptr},
    {"k07", "O'Brien", "Say \"hi\" AND OR NEAR(x)", nullptr, nullptr},
    {"k08", "50% скидка", "a_b c*d", nullptr, nullptr},
    {"k09", "ÀÉÎ Ĳ", "Ὀδυσσεύς", nullptr, nullptr},
    {"k10", nullptr, nullptr, nullptr, "8 (495) 000"},
    {"k11", "ab", "xaby", "a%b^ab-ab", "{a b}"},
    {"k14", "Ивашка", "Вано", nullptr, nullptr},  // "ива" and "ван" of "иван", apart
};

Value text_or_null(const char* text) { return text ? Value(std::string(text)) : Value(nullptr); }

std::vector<std::string> ids(const QueryResult& result) {
  std::vector<std::string> out;
  for (const auto& row : result.rows) out.push_back(std::get<std::string>(row.at(0)));
  return out;
}

class SearchIndexTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Database> db = std::make_unique<Database>(dir.path() / "search.db", real_schema());

  void insert_contacts() {
    for (const auto& c : kContacts)
      run(*db, R"(INSERT INTO "Contact" (id, "firstName", "lastName", email, phone) VALUES (?, ?, ?, ?, ?))",
          {std::string(c.id), text_or_null(c.first), text_or_null(c.last), text_or_null(c.email), text_or_null(c.phone)});
  }

  // Every typed text: the index hands over every row LIKE finds, and with the LIKE on top finds
  // just those; or it declines the pattern (LIKE alone then).
  void expect_index_finds_what_like_finds(const char* state) {
    for (const char* typed : kTyped) {
      std::string pattern = std::string("%") + typed + "%";
      auto like = ids(read(*db, kLikeSql, {pattern, pattern, pattern, pattern}));
      auto match = read(*db, "SELECT velmora_search(?)", {pattern}).rows.at(0).at(0);
      if (std::holds_alternative<std::nullptr_t>(match)) {
        EXPECT_FALSE(search_match(pattern)) << typed;
        continue;
      }
      auto indexed = wait<QueryResult>([&](auto done) { db->read(q(kIndexSql, {pattern}), done); });
      ASSERT_TRUE(indexed.ok()) << state << ", " << typed << ": " << indexed.error().message;
      auto handed = ids(indexed.value());
      EXPECT_TRUE(std::includes(handed.begin(), handed.end(), like.begin(), like.end())) << state << ", typed " << typed;
      EXPECT_EQ(ids(read(*db, kIndexLikeSql, {pattern, pattern, pattern, pattern, pattern})), like) << state << ", typed " << typed;
    }
  }

  std::int64_t integer(const std::string& sql) { return std::get<std::int64_t>(read(*db, sql).rows.at(0).at(0)); }
};

TEST(SearchMatch, QuotesEachTrigramOfTheTypedTextAndDeclinesWhatTheIndexCannotAnswer) {
  struct {
    const char* pattern;
    const char* match;  // nullptr: declined
  } cases[] = {
      {"%иван%", "\"ива\" AND \"ван\""},
      {"%ив%", "\"ив\" *"},  // two characters: trigrams that start with them
      {"%ааааа%", "\"ааа\""},  // each trigram once
      {"%и%", nullptr},
      {"%%", nullptr},
      {"%a\"b%", "\"a\"\"b\""},
      {"%\" OR \"x%", "\"\"\" O\" AND \" OR\" AND \"OR \" AND \"R \"\"\" AND \" \"\"x\""},
      {"%NEAR(a%", "\"NEA\" AND \"EAR\" AND \"AR(\" AND \"R(a\""},
      {"%a*%", "\"a*\" *"},
      {"%50%%", nullptr},  // "%" and "_" typed by the user are LIKE wildcards
      {"%a_b%", nullptr},
      {" __none__ ", nullptr},  // the palette's pattern for a short query
      {"иван", nullptr},
  };
  for (const auto& c : cases) {
    auto match = search_match(c.pattern);
    if (c.match) EXPECT_EQ(match, std::optional<std::string>(c.match)) << c.pattern;
    else EXPECT_FALSE(match) << c.pattern << " → " << *match;
  }
}

TEST_F(SearchIndexTest, FindsWhatLikeFindsThroughLocalWritesSyncAndDeletes) {
  insert_contacts();
  expect_index_finds_what_like_finds("local inserts");

  // Synced rows: new, replaced (INSERT OR REPLACE gives the row a new rowid), deleted.
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  auto& a = *applier.value();
  ASSERT_TRUE(a.begin().ok());
  ASSERT_TRUE(a.put("Contact", "k01", R"({"firstName":"Пётр","lastName":"Иванов"})").ok());
  ASSERT_TRUE(a.put("Contact", "k12", R"({"firstName":"ИВАНА","email":"ab@ex"})").ok());
  ASSERT_TRUE(a.put("Contact", "k06", R"({"firstName":"Ян"})").ok());
  ASSERT_TRUE(a.remove("Contact", "k03").ok());
  ASSERT_TRUE(a.commit().ok());
  expect_index_finds_what_like_finds("after sync");
  EXPECT_EQ(integer("SELECT count(*) FROM velmora_search_contact"), integer(R"(SELECT count(*) FROM "Contact")"))
      << "replaced rows leave no entry behind";

  // Local writes: update of a searched column, of another column, delete, replace.
  run(*db, R"(UPDATE "Contact" SET "lastName" = 'Ёжиков' WHERE id = 'k05')");
  run(*db, R"(UPDATE "Contact" SET position = 'иван' WHERE id = 'k04')");
  run(*db, R"(DELETE FROM "Contact" WHERE id IN ('k02', 'k11'))");
  run(*db, R"(INSERT OR REPLACE INTO "Contact" (id, "firstName") VALUES ('k07', 'Елена'))");
  run(*db, R"(INSERT INTO "Contact" (id, "firstName", email) VALUES ('k13', 'ab', 'ИВАН@ex'))");
  expect_index_finds_what_like_finds("after local writes");

  // A sync that empties the tables (a new download) makes the indexes again from what remains, so
  // the entry the locally replaced row left behind goes too.
  ASSERT_TRUE(a.begin().ok());
  ASSERT_TRUE(a.clear().ok());
  ASSERT_TRUE(a.commit().ok());
  EXPECT_EQ(integer("SELECT count(*) FROM velmora_search_contact"), 0);
  expect_index_finds_what_like_finds("after a cleared download");
}

// A large synced batch drops the table's index on the way and makes it again before the commit:
// the rows of the batch written before and after the drop, and the rows already there, are all
// found; a large batch rolled back leaves the index as it was.
TEST_F(SearchIndexTest, ALargeSyncedBatchLeavesTheIndexWhole) {
  insert_contacts();
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  auto& a = *applier.value();
  const auto put_many = [&](const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = (i % 3 == 0 ? "Иван" : i % 3 == 1 ? "Пётр" : "Ян") + std::to_string(i);
      ASSERT_TRUE(a.put("Contact", prefix + std::to_string(i), R"({"firstName":")" + name + R"(","email":"ab@ex"})").ok());
    }
  };
  ASSERT_TRUE(a.begin().ok());
  ASSERT_TRUE(a.put("Contact", "k01", R"({"firstName":"Пётр","lastName":"Иванов"})").ok());
  ASSERT_TRUE(a.remove("Contact", "k03").ok());
  put_many("bulk", 3000);
  ASSERT_TRUE(a.put("Contact", "k02", R"({"firstName":"Елена"})").ok());  // after the drop
  ASSERT_TRUE(a.commit().ok());
  EXPECT_EQ(integer("SELECT count(*) FROM velmora_search_contact"), integer(R"(SELECT count(*) FROM "Contact")"));
  expect_index_finds_what_like_finds("after a large batch");
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'velmora_search_contact_%' AND type = 'trigger'"), 3)
      << "the triggers are back";

  ASSERT_TRUE(a.begin().ok());
  put_many("gone", 5000);
  ASSERT_TRUE(a.rollback().ok());
  expect_index_finds_what_like_finds("after a large batch rolled back");
  run(*db, R"(INSERT INTO "Contact" (id, "firstName") VALUES ('k20', 'Иванна'))");  // the triggers still keep it
  expect_index_finds_what_like_finds("after a local write");
}

TEST_F(SearchIndexTest, FoldsEveryLetterTheLikeFolds) {
  // For every letter with a lower-case partner: the capital in a text, the partner typed — in a
  // trigram and in a two-letter prefix — and ё never found by е.
  std::vector<char32_t> capitals;
  for (char32_t c = 0x41; c < 0x530; ++c)
    if (fold_case(c) != c) capitals.push_back(c);
  ASSERT_GT(capitals.size(), 250u);
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    return out;
  };
  auto tx = wait<std::int64_t>([&](auto done) { db->begin(done); });
  ASSERT_TRUE(tx.ok());
  for (char32_t c : capitals) {
    auto r = wait<QueryResult>([&](auto done) {
      db->execute_in(tx.value(), q(R"(INSERT INTO "Task" (id, title) VALUES (?, ?))", {std::to_string(c), "ж" + utf8(c) + "щ"}), done);
    });
    ASSERT_TRUE(r.ok());
  }
  ASSERT_TRUE(wait<void>([&](auto done) { db->commit(tx.value(), done); }).ok());
  for (char32_t c : capitals) {
    for (std::string typed : {"ж" + utf8(fold_case(c)) + "щ", utf8(fold_case(c)) + "щ"}) {
      std::string pattern = "%" + typed + "%";
      auto found = ids(read(*db, R"(SELECT t.id FROM velmora_search_task(velmora_search(?)) s
                                    CROSS JOIN "Task" t ON t.rowid = s.rowid ORDER BY t.id)", {pattern}));
      EXPECT_EQ(found, ids(read(*db, R"(SELECT id FROM "Task" WHERE title LIKE ? ORDER BY id)", {pattern})))
          << "U+" << std::hex << static_cast<int>(c);
      if (fold_case(fold_case(c)) == fold_case(c))  // (Ÿ folds to Ź, which folds on to ź)
        EXPECT_NE(std::find(found.begin(), found.end(), std::to_string(c)), found.end()) << "U+" << std::hex << static_cast<int>(c);
    }
  }
  EXPECT_EQ(ids(read(*db, R"(SELECT t.id FROM velmora_search_task(velmora_search('%жещ%')) s CROSS JOIN "Task" t ON t.rowid = s.rowid)")),
            std::vector<std::string>{std::to_string(0x415)})
      << "Е finds Е only, not Ё";
}

TEST_F(SearchIndexTest, AnExistingFileIsIndexedAtOpenAndALeftoverIndexIsDropped) {
  insert_contacts();
  const auto path = dir.path() / "search.db";
  db.reset();
  {
    // A file from before the index, with a search index a later build no longer keeps.
    auto raw = open_connection(path.string());
    ASSERT_TRUE(raw.ok());
    for (const char* sql : {"DROP TRIGGER velmora_search_contact_insert", "DROP TRIGGER velmora_search_contact_update",
                            "DROP TRIGGER velmora_search_contact_delete", "DROP TABLE velmora_search_contact",
                            "DROP TABLE velmora_search_deal",
                            R"(CREATE VIRTUAL TABLE velmora_search_deal USING fts5(title, description, tokenize = 'velmora_trigram'))",
                            "CREATE VIRTUAL TABLE velmora_search_retired USING fts5(x)",
                            R"(CREATE TRIGGER velmora_search_retired_insert AFTER INSERT ON "Task" BEGIN INSERT INTO velmora_search_retired (x) VALUES (NEW.title); END)"})
      ASSERT_TRUE(exec(raw.value().get(), sql).ok()) << sql;
  }
  db = std::make_unique<Database>(path, real_schema());
  expect_index_finds_what_like_finds("rebuilt at open");
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'velmora_search_retired%'"), 0);
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'velmora_search_%' AND type = 'trigger'"), 21);
  EXPECT_NE(std::get<std::string>(read(*db, "SELECT sql FROM sqlite_master WHERE name = 'velmora_search_deal'").rows.at(0).at(0))
                .find("prefix = '2'"),
            std::string::npos)
      << "an index of another definition is made anew";
  run(*db, R"(INSERT INTO "Task" (id, title) VALUES ('t1', 'после'))");  // the retired trigger is gone with its table

  // The next open finds everything in place and rebuilds nothing: an entry put in by hand stays.
  run(*db, "INSERT INTO velmora_search_contact (rowid, \"firstName\") VALUES (999999, 'метка')");
  db.reset();
  db = std::make_unique<Database>(path, real_schema());
  EXPECT_EQ(integer("SELECT count(*) FROM velmora_search_contact(velmora_search('%метка%'))"), 1);
}

TEST_F(SearchIndexTest, TheIndexHandsOverTextsWithTheTrigramsApartAndTheLikeDropsThem) {
  insert_contacts();
  const std::vector<std::string> like{"k01", "k02", "k03"};
  const std::string pattern = "%иван%";
  EXPECT_EQ(ids(read(*db, kIndexSql, {pattern})), (std::vector<std::string>{"k01", "k02", "k03", "k14"}));
  EXPECT_EQ(ids(read(*db, kIndexLikeSql, {pattern, pattern, pattern, pattern, pattern})), like);
}

TEST_F(SearchIndexTest, ASearchThroughTheIndexIsWatchedOnItsTable) {
  insert_contacts();
  auto result = read(*db, kIndexSql, {std::string("%иван%")});
  EXPECT_EQ(result.tables, std::vector<std::string>{"Contact"});
}

}  // namespace
}  // namespace velmora::store

// What each kind of local write puts into the upload queue.
#include <gtest/gtest.h>

#include "store/applier.h"
#include "test_support.h"

namespace velmora::store {
namespace {

using namespace testing;

// A row in the form Applier::put() takes: a declared column missing from the JSON object is stored
// as NULL.
struct Seed {
  const char* table;
  const char* id;
  const char* data;
};

// The nesting of expected follows the transactions: two lone statements give two lists of one
// entry, three statements in one transaction give one list of three, and {} means that nothing was
// queued.
struct Case {
  const char* name;
  std::vector<Seed> seed;                   // synced rows present before (never queued themselves)
  std::vector<const char*> statements;
  bool one_transaction;                     // all statements in one writeTransaction
  std::vector<std::vector<std::string>> expected;  // queue transactions, entries in order
};

// t1 and t2 share project p1 while t3 is in p2, so a statement filtered on p1 must leave t3 out of
// the queue. Of the three, t1 alone has a priority, which one case sets to NULL.
const Seed kTask1{"Task", "t1", R"({"title":"A","status":"TODO","priority":"LOW","projectId":"p1"})"};
const Seed kTask2{"Task", "t2", R"({"title":"B","status":"TODO","projectId":"p1"})"};
const Seed kTask3{"Task", "t3", R"({"title":"C","status":"TODO","projectId":"p2"})"};

// The queue holds stored values, not the statement's text: a price inserted as 2 is queued as 2.0.
// An update that sets t1's status to 'DONE' and its title to the 'A' it already has queues just
// {"status":"DONE"}. An upsert on an existing id fires the update trigger, hence PATCH. INSERT OR
// REPLACE queues a PUT with no DELETE before it, because SQLite runs delete triggers for replaced
// rows only when recursive triggers are on; the old status and priority are NULL in the new row
// and so are absent.
const std::vector<Case> kCases = {
    {"insert queues PUT with the non-NULL columns", {},
     {R"(INSERT INTO "Task"(id, title, description, status, estimateHours) VALUES ('t1', 'A', NULL, 'TODO', 1.5))"}, false,
     {{R"(PUT Task/t1 {"title":"A","status":"TODO","estimateHours":1.5})"}}},
    {"integers stay integers and reals stay reals", {},
     {R"(INSERT INTO "DealItem"(id, quantity, price, "order") VALUES ('i1', 3, 2, 1))"}, false,
     {{R"(PUT DealItem/i1 {"quantity":3,"price":2.0,"order":1})"}}},
    {"JSON held in a text column stays text", {},
     {R"(INSERT INTO "Deal"(id, customFields) VALUES ('d1', '{"a":1}'))"}, false,
     {{R"(PUT Deal/d1 {"customFields":"{\"a\":1}"})"}}},
    {"update queues PATCH with only the changed columns", {kTask1},
     {R"(UPDATE "Task" SET status = 'DONE', title = 'A' WHERE id = 't1')"}, false,
     {{R"(PATCH Task/t1 {"status":"DONE"})"}}},
    {"a column set to NULL appears as null", {kTask1},
     {R"(UPDATE "Task" SET priority = NULL WHERE id = 't1')"}, false,
     {{R"(PATCH Task/t1 {"priority":null})"}}},
    {"an update that changes nothing still queues an empty PATCH", {kTask1},
     {R"(UPDATE "Task" SET title = 'A' WHERE id = 't1')"}, false,
     {{R"(PATCH Task/t1 {})"}}},
    {"an update matching no row queues nothing", {kTask1},
     {R"(UPDATE "Task" SET title = 'X' WHERE id = 'missing')"}, false, {}},
    {"delete queues DELETE without data", {kTask1},
     {R"(DELETE FROM "Task" WHERE id = 't1')"}, false,
     {{"DELETE Task/t1"}}},
    {"a quoted keyword column is captured by its name", {{"Stage", "s1", R"({"order":1})"}},
     {R"(UPDATE "Stage" SET "order" = 2 WHERE id = 's1')"}, false,
     {{R"(PATCH Stage/s1 {"order":2})"}}},
    {"a multi-row update is one transaction with an entry per row", {kTask1, kTask2, kTask3},
     {R"(UPDATE "Task" SET status = 'DONE' WHERE projectId = 'p1')"}, false,
     {{R"(PATCH Task/t1 {"status":"DONE"})", R"(PATCH Task/t2 {"status":"DONE"})"}}},
    {"a multi-row insert is one transaction", {},
     {R"(INSERT INTO "Company"(id, name) VALUES ('c1', 'Альфа'), ('c2', 'Бета'))"}, false,
     {{R"(PUT Company/c1 {"name":"Альфа"})", R"(PUT Company/c2 {"name":"Бета"})"}}},
    {"a multi-row delete queues every row", {kTask1, kTask2, kTask3},
     {R"(DELETE FROM "Task" WHERE projectId = 'p1')"}, false,
     {{"DELETE Task/t1", "DELETE Task/t2"}}},
    {"INSERT … SELECT queues the inserted rows", {kTask1},
     {R"(INSERT INTO "TaskComment"(id, body, taskId) SELECT 'k1', title, id FROM "Task")"}, false,
     {{R"(PUT TaskComment/k1 {"body":"A","taskId":"t1"})"}}},
    {"an upsert that hits an existing row queues PATCH", {kTask1},
     {R"(INSERT INTO "Task"(id, title) VALUES ('t1', 'New') ON CONFLICT(id) DO UPDATE SET title = excluded.title)"}, false,
     {{R"(PATCH Task/t1 {"title":"New"})"}}},
    {"INSERT OR REPLACE queues the full new row", {kTask1},
     {R"(INSERT OR REPLACE INTO "Task"(id, title) VALUES ('t1', 'New'))"}, false,
     {{R"(PUT Task/t1 {"title":"New"})"}}},
    {"lone executes are transactions of their own", {},
     {R"(INSERT INTO "Project"(id, name) VALUES ('p1', 'P'))", R"(UPDATE "Project" SET progress = 10 WHERE id = 'p1')"},
     false,
     {{R"(PUT Project/p1 {"name":"P"})"}, {R"(PATCH Project/p1 {"progress":10})"}}},
    {"statements of one writeTransaction form one queue transaction", {kTask1},
     {R"(INSERT INTO "Project"(id, name) VALUES ('p9', 'P'))", R"(UPDATE "Task" SET projectId = 'p9' WHERE id = 't1')",
      R"(DELETE FROM "Task" WHERE id = 't1')"},
     true,
     {{R"(PUT Project/p9 {"name":"P"})", R"(PATCH Task/t1 {"projectId":"p9"})", "DELETE Task/t1"}}},
    {"reads queue nothing", {kTask1}, {R"(SELECT * FROM "Task")"}, false, {}},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case; without
// it a failure would print raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Capture : public ::testing::TestWithParam<Case> {};

TEST_P(Capture, QueuesTheExpectedEntries) {
  const Case& c = GetParam();
  TempDir dir;
  Database db(dir.path() / "capture.db", real_schema());
  {
    // Seeds go through the applier's own connection, which has no capture triggers, so the queue
    // is still empty when the tested statements start. The block ends the applier before the first
    // local write.
    auto applier = db.open_applier();
    ASSERT_TRUE(applier.ok()) << applier.error().message;
    ASSERT_TRUE(applier.value()->begin().ok());
    for (const auto& s : c.seed) ASSERT_TRUE(applier.value()->put(s.table, s.id, s.data).ok());
    ASSERT_TRUE(applier.value()->commit().ok());
  }
  if (c.one_transaction) {
    // The id from begin() ties the statements and the commit to one transaction, so their entries
    // belong together in the queue.
    auto tx = wait<std::int64_t>([&](auto done) { db.begin(done); });
    ASSERT_TRUE(tx.ok());
    for (const char* sql : c.statements) {
      auto r = wait<QueryResult>([&](auto done) { db.execute_in(tx.value(), q(sql), done); });
      ASSERT_TRUE(r.ok()) << r.error().message;
    }
    ASSERT_TRUE(wait<void>([&](auto done) { db.commit(tx.value(), done); }).ok());
  } else {
    for (const char* sql : c.statements) run(db, sql);
  }
  // Comparing nested vectors checks the grouping and order as well as the text, and an extra entry
  // fails too.
  EXPECT_EQ(queued_transactions(db), c.expected);
}

// gtest wants unique test names of letters, digits and underscores, so other bytes become '_':
// "non-NULL" turns into "non_NULL", and the three UTF-8 bytes of an ellipsis into three
// underscores. Case names that differ only in punctuation would collide. The cast matters because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Writes, Capture, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
}  // namespace velmora::store

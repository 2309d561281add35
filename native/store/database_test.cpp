// The database object: transactions, refusals, the applier's connection, queue reading, tables read.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/applier.h"
#include "test_support.h"

namespace velmora::store {
namespace {

using namespace testing;

// Gives each test a new database file and turns the callback API into blocking calls: every helper
// waits for the reply, so consecutive calls in a test happen strictly one after the other. attempt
// and in return the error for inspection.
class DatabaseTest : public ::testing::Test {
 protected:
  TempDir dir;
  // dir is declared first and so destroyed last, after the database has joined its threads and
  // closed the file.
  std::unique_ptr<Database> db = std::make_unique<Database>(dir.path() / "work.db", real_schema());

  Result<QueryResult> attempt(std::string sql, Params params = {}) {
    return wait<QueryResult>([&](auto done) { db->execute(q(std::move(sql), std::move(params)), done); });
  }
  std::int64_t count(const char* table) {
    auto r = read(*db, std::string("SELECT count(*) FROM ") + quote_identifier(table));
    // A count query yields one row whenever it succeeds, so -1 marks a failed read and cannot
    // match an expected count.
    return r.rows.empty() ? -1 : std::get<std::int64_t>(r.rows[0][0]);
  }
  std::int64_t begin() {
    auto tx = wait<std::int64_t>([&](auto done) { db->begin(done); });
    EXPECT_TRUE(tx.ok());
    return tx.ok() ? tx.value() : 0;
  }
  Result<QueryResult> in(std::int64_t tx, std::string sql) {
    return wait<QueryResult>([&](auto done) { db->execute_in(tx, q(std::move(sql)), done); });
  }
};

TEST_F(DatabaseTest, OpensInWalModeWithTypedTablesAndNamedIndexes) {
  EXPECT_EQ(std::get<std::string>(run(*db, "PRAGMA journal_mode").rows.at(0).at(0)), "wal");
  auto columns = read(*db, "SELECT name, type FROM pragma_table_info('DealItem') ORDER BY cid").rows;
  std::vector<std::string> described;
  for (auto& row : columns) described.push_back(std::get<std::string>(row[0]) + ":" + std::get<std::string>(row[1]));
  EXPECT_EQ(described, (std::vector<std::string>{"id:TEXT", "name:TEXT", "quantity:INTEGER", "price:REAL",
                                                 "order:INTEGER", "organizationId:TEXT", "dealId:TEXT",
                                                 "serviceItemId:TEXT"}));
  // The fourth column of EXPLAIN QUERY PLAN holds the readable detail text, hence index 3 here and
  // in the tests below.
  auto plan = read(*db, R"(EXPLAIN QUERY PLAN SELECT * FROM "Task" WHERE projectId = 'p')").rows;
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(std::get<std::string>(plan[0][3]).find("Task__by_project"), std::string::npos);
  // Indexes that SQLite makes by itself for keys have a NULL sql column; the filter leaves those
  // created by a statement.
  EXPECT_EQ(read(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'DealItem' AND sql IS NOT NULL")
                .rows.at(0).at(0),
            Value(std::string("DealItem__deal")));
}

// The local indexes serve the views' sorts and filters: the plan of each shape names its index and
// sorts nothing in a temporary B-tree (which, at 10,000 rows, is the whole cost of a window).
TEST_F(DatabaseTest, LocalIndexesServeTheListShapesWithoutASort) {
  struct {
    const char* sql;
    const char* index;
  } cases[] = {
      {R"(SELECT id FROM "Task" WHERE parentId IS NULL ORDER BY updatedAt DESC, id DESC LIMIT 60 OFFSET 120)",
       "velmora_local_task_parent_updated"},
      {R"(SELECT id FROM "Task" WHERE parentId IS NULL AND status = 'TODO' ORDER BY updatedAt DESC, id DESC LIMIT 60)",
       "velmora_local_task_parent_status_updated"},
      {R"(SELECT count(*) FROM "Task" WHERE parentId = 'x')", "velmora_local_task_parent"},
      {R"(SELECT id FROM "Deal" ORDER BY updatedAt DESC, id ASC LIMIT 60)", "velmora_local_deal_updated"},
      {R"(SELECT id FROM "Company" ORDER BY name COLLATE NOCASE ASC, id ASC LIMIT 60)", "velmora_local_company_name"},
  };
  // A plan can have several rows, and a sort appears as a row of its own, so all the details are
  // joined before the two checks. The first check alone would pass for a query that uses the index
  // to filter and still sorts afterwards.
  for (const auto& c : cases) {
    std::string plan;
    for (auto& row : read(*db, std::string("EXPLAIN QUERY PLAN ") + c.sql).rows) plan += std::get<std::string>(row[3]) + "; ";
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.sql << "\n" << plan;
  }
  // The funnel's join looks up the open deals of each stage.
  std::string funnel;
  for (auto& row : read(*db, R"(EXPLAIN QUERY PLAN SELECT s.id, count(d.id) FROM "Stage" s LEFT JOIN "Deal" d
                                 ON d.stageId = s.id AND d.closedAt IS NULL WHERE s.pipelineId = 'p' GROUP BY s.id)")
                       .rows)
    funnel += std::get<std::string>(row[3]) + "; ";
  // SQLite treats IS NULL as an equality when it seeks in an index, so both columns of the index
  // narrow the lookup: the stage first, then the open deals within it.
  EXPECT_NE(funnel.find("velmora_local_deal_stage_closed (stageId=? AND closedAt=?)"), std::string::npos) << funnel;
  // Open deals alone are not read through it: the sums over them scan the table.
  std::string open;
  for (auto& row : read(*db, R"(EXPLAIN QUERY PLAN SELECT budgetCurrency, sum(budget) FROM "Deal" WHERE closedAt IS NULL GROUP BY budgetCurrency)").rows)
    open += std::get<std::string>(row[3]) + "; ";
  // closedAt stands second in that index, after stageId. A filter on closedAt alone has no leading
  // column to seek by.
  EXPECT_EQ(open.find("velmora_local"), std::string::npos) << open;
}

// A schema without a local index's table or column gets no such index, and opening still works.
TEST(LocalIndexes, SkippedWhereTheSchemaLacksTheirColumns) {
  // Two different gaps are cut: Deal stays but loses the column wonAt, while Company goes as a
  // whole. The Deal index on updatedAt needs neither and must still be made.
  Schema schema = real_schema();
  for (auto& table : schema.tables)
    if (table.name == "Deal") std::erase_if(table.columns, [](const Column& c) { return c.name == "wonAt"; });
  std::erase_if(schema.tables, [](const Table& t) { return t.name == "Company"; });
  std::set<std::string> made;
  for (const auto& index : local_indexes())
    if (create_local_index_sql(schema, index)) made.insert(std::string(index.name));
  EXPECT_FALSE(made.count("velmora_local_deal_won"));
  EXPECT_FALSE(made.count("velmora_local_company_name"));
  EXPECT_TRUE(made.count("velmora_local_deal_updated"));
  // Pins the exact SQL of the last entry in local_indexes(), so an index appended after it makes
  // this expectation fail until it is updated.
  EXPECT_EQ(*create_local_index_sql(schema, local_indexes().back()),
            R"(CREATE INDEX IF NOT EXISTS main."velmora_local_contact_name" ON "Contact" ("firstName" COLLATE NOCASE, "lastName" COLLATE NOCASE, "id"))");
  TempDir dir;
  {
    // A file from a build that kept another local index: it is dropped at the next open.
    Database older(dir.path() / "partial.db", schema);
    // The name carries the prefix that the setup sweeps for but is not in local_indexes(), which
    // is what marks an index as retired. The enclosing block closes this database before the file
    // is opened again.
    run(older, R"(CREATE INDEX "velmora_local_retired" ON "Task" (dueDate))");
  }
  Database db(dir.path() / "partial.db", schema);
  EXPECT_EQ(read(db, "SELECT count(*) FROM sqlite_master WHERE name = 'velmora_local_retired'").rows.at(0).at(0), Value(std::int64_t{0}));
  EXPECT_EQ(read(db, "SELECT count(*) FROM sqlite_master WHERE name = 'velmora_local_deal_won'").rows.at(0).at(0), Value(std::int64_t{0}));
  EXPECT_EQ(read(db, "SELECT count(*) FROM sqlite_master WHERE name = 'velmora_local_deal_updated'").rows.at(0).at(0), Value(std::int64_t{1}));
}

struct Refusal {
  const char* sql;
  const char* message;  // part of the error text
  const char* why;
};

// One good row with one queue entry is written first. After all the refusals, the same single row
// with title A and the same single entry must remain, so a partial write by any of them shows up
// as a changed count or title.
TEST_F(DatabaseTest, RefusedStatementsWriteAndQueueNothing) {
  run(*db, R"(INSERT INTO "Task"(id, title) VALUES ('t1', 'A'))");
  ASSERT_EQ(queue_count(*db), 1);
  // Each entry pairs a statement with a fragment of the expected message; why is printed only on
  // failure. The two-row INSERT is the subtle one: its first row is valid and already written when
  // the second is refused, so the whole statement has to be undone.
  const Refusal refusals[] = {
      {R"(INSERT INTO "Task"(title) VALUES ('no id'))", "Task: a new row needs a text id", "id left out"},
      {R"(INSERT INTO "Task"(id, title) VALUES (NULL, 'x'))", "Task: a new row needs a text id", "id NULL"},
      {R"(INSERT INTO "Task"(id, title) VALUES (x'01', 'x'))", "Task: a new row needs a text id", "id a blob"},
      {R"(INSERT INTO "Task"(id, title) VALUES ('ok', 'x'), (NULL, 'y'))", "Task: a new row needs a text id",
       "the good first row goes too"},
      {R"(UPDATE "Task" SET id = 't2' WHERE id = 't1')", "Task: the id of a row cannot change", "id changed"},
      {R"(INSERT INTO "Task"(id, title) VALUES ('t1', 'dup'))", "UNIQUE constraint failed: Task.id", "SQLite's text"},
      {"SELEC 1", "near \"SELEC\": syntax error", "SQLite's text"},
      {R"(SELECT * FROM "Nope")", "no such table: Nope", "SQLite's text"},
      {"BEGIN", "use writeTransaction", "transactions are the store's"},
      {"SAVEPOINT a", "use writeTransaction", "transactions are the store's"},
      {"COMMIT", "use writeTransaction", "transactions are the store's"},
      {R"(DELETE FROM "Task"; DELETE FROM "Project")", "one statement per call", "the second would be ignored"},
      {R"(SELECT * FROM "Task" WHERE id = :id)", "only ? parameters", "named parameters"},
      {R"(SELECT * FROM "Task" WHERE id = ?1)", "only ? parameters", "numbered parameters"},
      {R"(SELECT * FROM "Task" WHERE id = ?)", "the statement has 1 parameters, 0 given", "count mismatch"},
      {"", "holds no statement", "empty text"},
  };
  for (const auto& r : refusals) {
    // No parameters are passed, which is what makes the plain ? case fail with 1 expected and 0
    // given.
    auto result = attempt(r.sql);
    ASSERT_FALSE(result.ok()) << r.sql;
    EXPECT_NE(result.error().message.find(r.message), std::string::npos)
        << r.sql << " (" << r.why << "): " << result.error().message;
  }
  EXPECT_EQ(count("Task"), 1);
  EXPECT_EQ(std::get<std::string>(read(*db, R"(SELECT title FROM "Task")").rows[0][0]), "A");
  EXPECT_EQ(queue_count(*db), 1);
}

TEST_F(DatabaseTest, ReadCallsRefuseWrites) {
  // The table is empty, so the DELETE would change nothing; the refusal depends on the kind of
  // statement and not on its effect.
  auto result = wait<QueryResult>([&](auto done) { db->read(q(R"(DELETE FROM "Task")"), done); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "store.not_read_only");
}

// Queue entries are written in the same transaction as the rows they describe, so one rollback has
// to take away both.
TEST_F(DatabaseTest, RollbackLeavesNothingQueued) {
  auto tx = begin();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Task"(id, title) VALUES ('t1', 'A'))").ok());
  ASSERT_TRUE(in(tx, R"(UPDATE "Task" SET title = 'B')").ok());
  ASSERT_TRUE(wait<void>([&](auto done) { db->rollback(tx, done); }).ok());
  EXPECT_EQ(count("Task"), 0);
  EXPECT_EQ(queue_count(*db), 0);
}

// A failing statement undoes only itself: 't2' disappears together with the row that broke it,
// while 't1' stays. SQLite still has the transaction open, so execute_in does not end it and the
// commit queues one entry.
TEST_F(DatabaseTest, AFailedStatementInsideATransactionLeavesTheOthers) {
  auto tx = begin();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Task"(id, title) VALUES ('t1', 'A'))").ok());
  EXPECT_FALSE(in(tx, R"(INSERT INTO "Task"(id, title) VALUES ('t2', 'B'), (NULL, 'C'))").ok());
  ASSERT_TRUE(wait<void>([&](auto done) { db->commit(tx, done); }).ok());
  EXPECT_EQ(queued_transactions(*db), (std::vector<std::vector<std::string>>{{R"(PUT Task/t1 {"title":"A"})"}}));
}

TEST_F(DatabaseTest, ATransactionReadsItsOwnWritesWhichOthersSeeOnlyAfterCommit) {
  auto tx = begin();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Lead"(id, name) VALUES ('l1', 'Иван'))").ok());
  // This SELECT runs on the write connection through execute_in and sees the uncommitted row.
  // count uses the read connection, whose view is the last commit, so it gives 0 before the commit
  // and 1 after it, without blocking in between.
  auto inside = in(tx, R"(SELECT name FROM "Lead" WHERE id = 'l1')");
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(inside.value().rows.size(), 1u);
  EXPECT_EQ(count("Lead"), 0);
  ASSERT_TRUE(wait<void>([&](auto done) { db->commit(tx, done); }).ok());
  EXPECT_EQ(count("Lead"), 1);
}

TEST_F(DatabaseTest, WritesArrivingDuringATransactionWaitForItInOrder) {
  auto tx = begin();
  std::promise<Result<QueryResult>> lone;
  // Called without waiting: the reply cannot come until the transaction ends, so a blocking helper
  // would hang here.
  db->execute(q(R"(INSERT INTO "Company"(id, name) VALUES ('c2', 'after'))"),
              [&](Result<QueryResult> r) { lone.set_value(std::move(r)); });
  auto lone_result = lone.get_future();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Company"(id, name) VALUES ('c1', 'inside'))").ok());
  // The timeout is no race. The lone write was posted before the insert of 'c1', on the same
  // thread, and that insert has already answered; the lone write has therefore been reached and
  // parked.
  EXPECT_EQ(lone_result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_TRUE(wait<void>([&](auto done) { db->commit(tx, done); }).ok());
  ASSERT_TRUE(lone_result.get().ok());
  // Two groups, since the lone write has a queue transaction of its own. 'c2' was requested first
  // but committed second, and the queue follows the order of commits.
  EXPECT_EQ(queued_transactions(*db), (std::vector<std::vector<std::string>>{{R"(PUT Company/c1 {"name":"inside"})"},
                                                                             {R"(PUT Company/c2 {"name":"after"})"}}));
  EXPECT_FALSE(wait<void>([&](auto done) { db->commit(tx, done); }).ok()) << "a closed transaction cannot commit";
}

TEST_F(DatabaseTest, ATransactionLeftOpenByAGonePageIsRolledBackAndReleasesTheWritesBehindIt) {
  auto tx = begin();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Company"(id) VALUES ('half-done'))").ok());
  std::promise<Result<QueryResult>> waiting;
  // Parks behind the open transaction, whose page will never commit it. Without the abandon below,
  // waiting would stay unanswered.
  db->execute(q(R"(INSERT INTO "Company"(id) VALUES ('next'))"), [&](auto r) { waiting.set_value(std::move(r)); });
  EXPECT_EQ(wait<bool>([&](auto done) { db->abandon_open_transaction(done); }).value(), true);
  ASSERT_TRUE(waiting.get_future().get().ok());
  EXPECT_EQ(read(*db, R"(SELECT id FROM "Company")").rows, (std::vector<Row>{{std::string("next")}}));
  // The entry for 'half-done' went with the rollback. The data is an empty object because the
  // INSERT named no column besides the id.
  EXPECT_EQ(queued_transactions(*db), (std::vector<std::vector<std::string>>{{"PUT Company/next {}"}}));
  // The old id is refused from now on, so a late statement from the vanished page cannot slip into
  // another transaction. A second abandon finds nothing open and answers false.
  EXPECT_FALSE(in(tx, R"(SELECT 1)").ok());
  EXPECT_EQ(wait<bool>([&](auto done) { db->abandon_open_transaction(done); }).value(), false);
}

// The queue gets three entries in two transactions: two inserts together, then a lone delete.
// Completing the first must remove 2 and leave 1.
TEST_F(DatabaseTest, NextCrudTransactionAndCompleteRemoveExactlyOneTransaction) {
  EXPECT_FALSE(next_crud(*db).has_value());
  auto tx = begin();
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Task"(id, title) VALUES ('a', '1'))").ok());
  ASSERT_TRUE(in(tx, R"(INSERT INTO "Task"(id, title) VALUES ('b', '2'))").ok());
  ASSERT_TRUE(wait<void>([&](auto done) { db->commit(tx, done); }).ok());
  run(*db, R"(DELETE FROM "Task" WHERE id = 'a')");

  auto first = next_crud(*db);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->entries.size(), 2u);
  EXPECT_EQ(describe(first->entries[0]), R"(PUT Task/a {"title":"1"})");
  EXPECT_EQ(first->entries[1].transaction_id, first->transaction_id);
  EXPECT_EQ(next_crud(*db)->transaction_id, first->transaction_id) << "reading does not remove";

  auto removed = wait<std::int64_t>(
      [&](auto done) { db->complete(first->transaction_id, first->entries.back().client_id, done); });
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), 2);
  EXPECT_EQ(queue_count(*db), 1);
  auto second = next_crud(*db);
  ASSERT_TRUE(second.has_value());
  EXPECT_GT(second->transaction_id, first->transaction_id);
  EXPECT_EQ(describe(second->entries.at(0)), "DELETE Task/a");
  // The bound 1000 lies above the id of the entry that is left, so it is the transaction id in the
  // DELETE's condition that protects it.
  EXPECT_EQ(wait<std::int64_t>([&](auto done) { db->complete(first->transaction_id, 1000, done); }).value(), 0)
      << "completing again removes nothing else";
}

// In a new file the first write gets id 1, and completing it stores 2 as the next one. On
// reopening the empty queue alone would suggest 1 again; the stored 2 wins, so the second write
// gets a larger id than the first.
TEST_F(DatabaseTest, TransactionIdsKeepGrowingAfterReopeningWithAnEmptyQueue) {
  run(*db, R"(INSERT INTO "Task"(id) VALUES ('a'))");
  auto first = next_crud(*db);
  ASSERT_TRUE(wait<std::int64_t>([&](auto done) {
                db->complete(first->transaction_id, first->entries.back().client_id, done);
              }).ok());
  // The old database is destroyed before the new one is made. A plain assignment would construct
  // the new object while the old one still had the file open.
  db.reset();
  db = std::make_unique<Database>(dir.path() / "work.db", real_schema());
  run(*db, R"(INSERT INTO "Task"(id) VALUES ('b'))");
  auto second = next_crud(*db);
  EXPECT_GT(second->transaction_id, first->transaction_id);

  // The same when the sync client empties the queue (disconnectAndClear).
  {
    // The block ends the applier's life before db.reset(), because an Applier must not outlive its
    // Database.
    auto applier = db->open_applier();
    ASSERT_TRUE(applier.ok());
    ASSERT_TRUE(applier.value()->begin().ok());
    ASSERT_TRUE(applier.value()->clear().ok());
    ASSERT_TRUE(applier.value()->commit().ok());
  }
  db.reset();
  db = std::make_unique<Database>(dir.path() / "work.db", real_schema());
  run(*db, R"(INSERT INTO "Task"(id) VALUES ('c'))");
  EXPECT_GT(next_crud(*db)->transaction_id, second->transaction_id);
}

struct TablesCase {
  const char* sql;
  std::vector<std::string> tables;
};

TEST_F(DatabaseTest, ReportsTheVisibleTablesAStatementReads) {
  run(*db, R"(CREATE VIEW task_with_project AS SELECT t.title, p.name FROM "Task" t JOIN "Project" p ON p.id = t.projectId)");
  // The expected names are sorted and free of duplicates. The cases reach a table through a join,
  // a subquery, EXISTS, a WITH clause and a view; the view is reported as the tables beneath it.
  // The upload queue is no visible table, so reading it reports nothing.
  const TablesCase cases[] = {
      {R"(SELECT * FROM "Task")", {"Task"}},
      {R"(SELECT count(*) FROM "Deal")", {"Deal"}},
      {R"(SELECT t.title FROM "Task" t JOIN "Project" p ON p.id = t.projectId LEFT JOIN "Company" c ON c.id = p.companyId)",
       {"Company", "Project", "Task"}},
      {R"(SELECT * FROM "Task" WHERE projectId IN (SELECT id FROM "Project" WHERE status = 'ACTIVE'))", {"Project", "Task"}},
      {R"(SELECT (SELECT count(*) FROM "TimeLog" l WHERE l.taskId = t.id) FROM "Task" t)", {"Task", "TimeLog"}},
      {R"(SELECT 1 WHERE EXISTS (SELECT 1 FROM "Lead"))", {"Lead"}},
      {R"(WITH d AS (SELECT * FROM "Deal") SELECT * FROM d JOIN "Stage" s ON s.id = d.stageId)", {"Deal", "Stage"}},
      {"SELECT * FROM task_with_project", {"Project", "Task"}},
      {"SELECT 1", {}},
      {"SELECT count(*) FROM velmora_crud", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(*db, c.sql).tables, c.tables) << c.sql;
}

TEST_F(DatabaseTest, ApplierRowsAreVisibleButNeverQueued) {
  std::vector<CommitInfo> commits;
  std::mutex mutex;
  db->add_commit_listener([&](const CommitInfo& info) {
    std::lock_guard lock(mutex);
    commits.push_back(info);
  });
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  auto& a = *applier.value();
  ASSERT_TRUE(a.begin().ok());
  // Besides two known columns the JSON has one that the schema lacks; it must be dropped without
  // failing the row.
  ASSERT_TRUE(a.put("Task", "t1", R"({"title":"A","estimateHours":2,"columnWeDoNotKnow":"x"})").ok());
  ASSERT_TRUE(a.put("Project", "p1", R"({"name":"P"})").ok());
  ASSERT_TRUE(a.put("Project", "p2", R"({"name":"Q"})").ok());
  ASSERT_TRUE(a.remove("Project", "p2").ok());
  // An unknown table is an error for this call alone: the transaction stays usable and the commit
  // below succeeds.
  EXPECT_EQ(a.put("Unknown", "u1", "{}").error().code, "store.unknown_table");
  ASSERT_TRUE(a.commit().ok());

  EXPECT_EQ(queue_count(*db), 0);
  auto row = read(*db, R"(SELECT * FROM "Task")");
  EXPECT_EQ(row.columns.size(), 19u) << "unknown columns are dropped";
  EXPECT_EQ(row.rows.at(0).at(1), Value(std::string("A")));
  // The JSON integer 2 comes back as the double 2.0, as the column holds reals; status was not in
  // the JSON and is NULL.
  EXPECT_EQ(read(*db, R"(SELECT estimateHours, status FROM "Task")").rows.at(0), (Row{2.0, nullptr}));
  EXPECT_EQ(count("Project"), 1);
  std::lock_guard lock(mutex);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].source, CommitSource::applier);
  // Four successful row changes in two tables make one notification, with each table named once
  // and in sorted order.
  EXPECT_EQ(commits[0].tables, (std::vector<std::string>{"Project", "Task"}));
}

TEST_F(DatabaseTest, ApplierPutValuesWritesTheSameRowAsPutWithJson) {
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  auto& a = *applier.value();
  const auto* task = db->schema().find("Task");
  // One slot for each schema column, in schema order, all NULL until set. put_values matches
  // values by position, so a list of another length is refused as misuse; the call with a single
  // value checks that.
  std::vector<Applier::ColumnValue> values(task->columns.size(), nullptr);
  // Finds a column's position by name, so the test does not depend on the order of columns. A
  // misspelt name fails the test and falls back to slot 0, which keeps the index in range.
  auto at = [&](const char* name) {
    for (std::size_t i = 0; i < task->columns.size(); ++i)
      if (task->columns[i].name == name) return i;
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  values[at("title")] = std::string_view("A");
  values[at("estimateHours")] = std::int64_t{2};
  // Booleans are stored as integers: the 1 given here must produce the same cell as the JSON true
  // in the other row.
  values[at("isVisibleToClient")] = std::int64_t{1};
  ASSERT_TRUE(a.begin().ok());
  ASSERT_TRUE(a.put("Task", "json", R"({"title":"A","estimateHours":2,"isVisibleToClient":true})").ok());
  ASSERT_TRUE(a.put_values("Task", "values", values).ok());
  EXPECT_EQ(a.put_values("Task", "short", {nullptr}).error().code, "store.misuse");
  EXPECT_EQ(a.put_values("Unknown", "u", {}).error().code, "store.unknown_table");
  ASSERT_TRUE(a.commit().ok());
  auto rows = read(*db, R"(SELECT * FROM "Task" ORDER BY id)").rows;
  ASSERT_EQ(rows.size(), 2u);
  // Starts at 1 because column 0 is the id, the one value in which the two rows differ on purpose.
  for (std::size_t c = 1; c < rows[0].size(); ++c) EXPECT_EQ(rows[0][c], rows[1][c]) << "column " << c;
  EXPECT_EQ(queue_count(*db), 0);
}

TEST_F(DatabaseTest, ApplierClearEmptiesRowsAndQueueAndNamesEveryTableItEmptied) {
  // Written before the listener is added, so it leaves one queue entry without being heard; the
  // list later holds the applier's commit alone.
  run(*db, R"(INSERT INTO "Task"(id) VALUES ('local'))");
  std::vector<CommitInfo> commits;
  db->add_commit_listener([&](const CommitInfo& info) { commits.push_back(info); });
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  ASSERT_TRUE(applier.value()->begin().ok());
  ASSERT_TRUE(applier.value()->put("Deal", "d1", "{}").ok());
  ASSERT_TRUE(applier.value()->clear().ok());
  ASSERT_TRUE(applier.value()->commit().ok());
  EXPECT_EQ(count("Task"), 0);
  EXPECT_EQ(count("Deal"), 0);
  EXPECT_EQ(queue_count(*db), 0);
  ASSERT_EQ(commits.size(), 1u);
  // Deal is named although its row was added and cleared within the same transaction. The removed
  // count of 1 is the queue entry of the local insert, not a number of table rows.
  EXPECT_EQ(commits[0].tables, (std::vector<std::string>{"Deal", "Task"}));
  EXPECT_EQ(commits[0].removed, 1);
  EXPECT_GT(applier.value()->last_queued_id().value(), 0) << "the sequence survives clearing";
}

TEST_F(DatabaseTest, PageWritesWhileTheApplierWritesOnItsOwnConnection) {
  auto applier = db->open_applier();
  ASSERT_TRUE(applier.ok());
  std::atomic<bool> applier_holds_lock{false};
  // The flag is raised once the applier's transaction is open, and the main thread spins until
  // then, so its writes start while the other connection is at work. The pauses at i = 0, 500,
  // 1000 and 1500 add 20 ms to the overlap.
  std::thread sync([&] {
    auto& a = *applier.value();
    ASSERT_TRUE(a.begin().ok());
    applier_holds_lock = true;
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(a.put("Task", "s" + std::to_string(i), R"({"title":"synced"})").ok());
      if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(a.commit().ok());
  });
  while (!applier_holds_lock) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) run(*db, "INSERT INTO \"Task\"(id, title) VALUES (?, 'local')", {"l" + std::to_string(i)});
  // Joined before counting, so the applier has committed: 2000 synced and 20 local rows make 2020,
  // and only the 20 local ones are queued.
  sync.join();
  EXPECT_EQ(count("Task"), 2020);
  EXPECT_EQ(queue_count(*db), 20);
  // Synced ids start with s and local ones with l, so the prefix tells whether any synced row got
  // into the queue.
  EXPECT_EQ(read(*db, "SELECT count(*) FROM velmora_crud WHERE row_id LIKE 's%'").rows[0][0], Value(std::int64_t{0}));
}

TEST_F(DatabaseTest, CommitListenersHearLocalCommitsBeforeTheReplyAndNothingElse) {
  std::atomic<int> heard{0};
  CommitInfo last;
  db->add_commit_listener([&](const CommitInfo& info) {
    last = info;
    ++heard;
  });
  run(*db, R"(INSERT INTO "Task"(id) VALUES ('a'))");
  // No waiting is needed: the listener runs on the writer thread before the reply that run waits
  // for, so the count and last are already set.
  EXPECT_EQ(heard, 1) << "told before execute answered";
  EXPECT_EQ(last.tables, std::vector<std::string>{"Task"});
  EXPECT_EQ(last.queued, 1);
  read(*db, R"(SELECT * FROM "Task")");
  // This write does commit, but it matches no row. The update hook never fires, both the changed
  // set and the queued count stay empty, and no notification follows.
  run(*db, R"(UPDATE "Task" SET title = 'x' WHERE id = 'missing')");
  auto tx = begin();
  // Here the hook may have recorded the table already; the rollback has to discard that record
  // without telling anyone.
  ASSERT_TRUE(in(tx, R"(DELETE FROM "Task")").ok());
  ASSERT_TRUE(wait<void>([&](auto done) { db->rollback(tx, done); }).ok());
  EXPECT_EQ(heard, 1) << "reads, no-op writes and rollbacks are silent";
}

TEST(Registry, OneObjectPerFileAndOnlyPlainFileNames) {
  TempDir dir;
  Registry registry(dir.path());
  auto a = registry.open("velmora-ws1.db", real_schema());
  auto b = registry.open("velmora-ws1.db", real_schema());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().get(), b.value().get());
  EXPECT_EQ(registry.find("velmora-ws1.db").get(), a.value().get());
  // The file is already open with the full schema. A different schema for the same name is
  // refused, as one object cannot serve both.
  Schema other = real_schema();
  other.tables.pop_back();
  EXPECT_EQ(registry.open("velmora-ws1.db", other).error().code, "store.schema_mismatch");
  // The rejected names cover an empty name, a step to the parent directory, a subdirectory, a
  // leading dot, an absolute path, a space and a letter outside ASCII.
  for (const char* bad : {"", "../x.db", "a/b.db", ".hidden", "/etc/passwd", "x db", "ы.db"})
    EXPECT_EQ(registry.open(bad, real_schema()).error().code, "store.bad_file_name") << bad;
  // The constructor only starts the threads, so the file may not exist yet when open returns.
  // Waiting for ready makes the check on the next line reliable.
  EXPECT_TRUE(wait<void>([&](auto done) { a.value()->ready(done); }).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "velmora-ws1.db"));
}

TEST(Migration, ReopeningWithALongerSchemaAddsTablesColumnsAndIndexes) {
  TempDir dir;
  Schema full = real_schema();
  Schema older = full;
  older.tables.pop_back();                     // a table added later
  older.tables[0].columns.pop_back();          // a column added later
  older.tables[0].indexes.clear();             // indexes added later
  {
    // The block closes the file before it is opened with the longer schema; the row written here
    // must survive the migration.
    Database db(dir.path() / "m.db", older);
    run(db, R"(INSERT INTO "Task"(id, title) VALUES ('t', 'kept'))");
  }
  Database db(dir.path() / "m.db", full);
  // The old row reads NULL in a column it was never given, as ALTER TABLE adds columns without a
  // default here.
  EXPECT_EQ(read(db, R"(SELECT title, assigneeIds FROM "Task")").rows.at(0), (Row{std::string("kept"), nullptr}));
  EXPECT_EQ(read(db, R"(SELECT count(*) FROM "TaskTemplateItem")").rows.at(0).at(0), Value(std::int64_t{0}));
  EXPECT_EQ(read(db, "SELECT count(*) FROM sqlite_master WHERE name = 'Task__by_status'").rows.at(0).at(0),
            Value(std::int64_t{1}));
}

TEST(Open, AnUnusableFileFailsEveryCallWithTheSameError) {
  TempDir dir;
  // SQLite cannot open a directory as a database file, so the writer's setup fails and every later
  // call has to report that.
  std::filesystem::create_directories(dir.path() / "taken.db");  // a directory where the file should be
  Database db(dir.path() / "taken.db", real_schema());
  auto ready = wait<void>([&](auto done) { db.ready(done); });
  ASSERT_FALSE(ready.ok());
  auto write = wait<QueryResult>([&](auto done) { db.execute(q("SELECT 1"), done); });
  auto read_result = wait<QueryResult>([&](auto done) { db.read(q("SELECT 1"), done); });
  ASSERT_FALSE(write.ok());
  ASSERT_FALSE(read_result.ok());
  // The two messages travel different ways: the write takes the error from the writer thread,
  // while ready answers with the copy that the reader took from the shared future.
  EXPECT_EQ(write.error().message, ready.error().message);
  EXPECT_FALSE(db.open_applier().ok());
}

}  // namespace
}  // namespace velmora::store

namespace velmora::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

// A watched read as the page makes it, and the page's rebuilding of the rows from a reply.
class WatchedReadTest : public DatabaseTest {
 protected:
  // base is the generation of the result the caller still holds under this key, or 0 for none. A
  // reply can refer to held rows only if that generation is the one the store remembers.
  Json watched(const std::string& sql, const std::string& key, std::int64_t base) {
    Query query = q(sql);
    query.output = Output::json;
    query.watch = key;
    query.base = base;
    auto r = wait<QueryResult>([&](auto done) { db->read(query, done); });
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? Json::parse(r.value().json) : Json();
  }
  // reuse is a flat list of triples: new start, old start, length. With A, B, C held and a reply
  // of count 3, reuse [0,0,1, 1,2,1] and rows [D], position 0 takes A, position 1 takes C, and D
  // fills the gap at 2, giving A, C, D.
  static Json rebuild(const Json& reply, const Json& held) {
    if (!reply.contains("reuse")) return reply["rows"];
    const std::size_t count = reply["count"].get<std::size_t>();
    std::vector<Json> rows(count);
    std::vector<bool> filled(count, false);
    const auto& reuse = reply["reuse"];
    for (std::size_t k = 0; k + 2 < reuse.size(); k += 3)
      for (std::size_t n = 0; n < reuse[k + 2].get<std::size_t>(); ++n) {
        rows.at(reuse[k].get<std::size_t>() + n) = held.at(reuse[k + 1].get<std::size_t>() + n);
        filled.at(reuse[k].get<std::size_t>() + n) = true;
      }
    std::size_t next = 0;
    // New rows carry no position: they fill the gaps from top to bottom in the order sent. A row
    // left over would mean that the triples and the count disagree.
    for (std::size_t i = 0; i < count; ++i)
      if (!filled[i]) rows[i] = reply["rows"].at(next++);
    EXPECT_EQ(next, reply["rows"].size()) << "every new row has a place";
    return Json(rows);
  }
};

TEST_F(WatchedReadTest, ARepeatedWatchedReadCarriesOnlyTheRowsTheCallerLacks) {
  // updatedAt is text, so the numbers are padded to three digits to sort as numbers do: '009'
  // comes before '010'. In descending order t199 is first and t0 last.
  for (int i = 0; i < 200; ++i)
    run(*db, R"(INSERT INTO "Task"(id, title, updatedAt) VALUES (?, ?, printf('%03d', ?)))",
        {std::string("t") + std::to_string(i), std::string("Задача ") + std::to_string(i), std::int64_t{i}});
  const std::string sql = R"(SELECT id, title FROM "Task" ORDER BY updatedAt DESC)";
  auto full = [&] { return read(*db, sql).rows.size(); };
  ASSERT_EQ(full(), 200u);

  Json first = watched(sql, "board", 0);
  ASSERT_FALSE(first.contains("reuse")) << "nothing held: the whole result";
  ASSERT_EQ(first["rows"].size(), 200u);
  Json held = first["rows"];

  struct Step {
    const char* what;
    const char* change;   // run before the read; nullptr for none
    std::size_t new_rows; // rows the reply carries at most
  };
  // The steps build on each other, as each one starts from the rows and generation of the step
  // before. new_rows is an upper bound: sending fewer rows is fine, while correctness is checked
  // by comparing the rebuilt rows.
  const Step steps[] = {
      {"nothing changed", nullptr, 0},
      {"one title changed in place", R"(UPDATE "Task" SET title = 'Другое' WHERE id = 't50')", 1},
      // A lone row found far from its old place is sent again; the rows around it are not.
      {"a row moved to the top", R"(UPDATE "Task" SET updatedAt = '999' WHERE id = 't10')", 1},
      {"a row deleted", R"(DELETE FROM "Task" WHERE id = 't120')", 0},
      // The row after a wider gap may be sent again before the old rows are indexed.
      {"two rows deleted next to each other", R"(DELETE FROM "Task" WHERE id IN ('t80', 't81'))", 1},
      {"a row added", R"(INSERT INTO "Task"(id, title, updatedAt) VALUES ('new', 'Новая', '500'))", 1},
  };
  std::int64_t generation = first["generation"];
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.change) run(*db, step.change);
    Json reply = watched(sql, "board", generation);
    ASSERT_TRUE(reply.contains("reuse"));
    EXPECT_LE(reply["rows"].size(), step.new_rows);
    Json rebuilt = rebuild(reply, held);
    // The reference is the same query read without a key, so it comes back whole and owes nothing
    // to the remembered result.
    Json expected = Json::parse(wait<QueryResult>([&](auto done) {
                                  Query plain = q(sql);
                                  plain.output = Output::json;
                                  db->read(plain, done);
                                }).value().json)["rows"];
    EXPECT_EQ(rebuilt, expected);
    // The generation grows even when nothing changed, so the caller must pass on the newest one
    // each time.
    EXPECT_GT(reply["generation"].get<std::int64_t>(), generation);
    generation = reply["generation"];
    held = rebuilt;
  }
  // 200 rows, less one deleted, less two deleted, plus one added, are 198. The single triple maps
  // new row 0 to old row 0 for all of them.
  EXPECT_EQ(watched(sql, "board", generation)["reuse"], Json::parse("[0,0,198]")) << "unchanged: one run over all";
}

TEST_F(WatchedReadTest, AStaleOrForeignGenerationOrAnotherShapeGetsTheWholeResult) {
  run(*db, R"(INSERT INTO "Task"(id, title) VALUES ('a', 'A'), ('b', 'B'))");
  Json first = watched(R"(SELECT id, title FROM "Task" ORDER BY id)", "k", 0);
  const std::int64_t g = first["generation"];
  Json other = watched(R"(SELECT id FROM "Task" ORDER BY id)", "other", 0);

  // The order of these two reads matters. This one asks with a generation that was never given out
  // and gets everything, but it also moves "k" to a newer generation, which is what makes g stale
  // for the read after it.
  EXPECT_FALSE(watched(R"(SELECT id, title FROM "Task" ORDER BY id)", "k", g + 1000).contains("reuse")) << "unknown generation";
  // "k" moved on to a newer generation: the old one no longer counts.
  EXPECT_FALSE(watched(R"(SELECT id, title FROM "Task" ORDER BY id)", "k", g).contains("reuse")) << "stale generation";
  // The generation is current this time, but the remembered rows have one column and the new ones
  // two, so none can be reused.
  EXPECT_FALSE(watched(R"(SELECT id, title FROM "Task" ORDER BY id)", "other", other["generation"]).contains("reuse"))
      << "other columns under the same key";
  Json again = watched(R"(SELECT id FROM "Task" ORDER BY id)", "other2", 0);
  EXPECT_FALSE(again.contains("reuse"));

  // A forgotten key starts over.
  const Json held = watched(R"(SELECT id FROM "Task" ORDER BY id)", "gone", 0);
  // The forget and the next read run on the same thread in this order. The generation passed
  // afterwards would still have been valid, so the full reply shows that the remembered result is
  // gone.
  ASSERT_TRUE(wait<void>([&](auto done) { db->forget_watch("gone", done); }).ok());
  EXPECT_FALSE(watched(R"(SELECT id FROM "Task" ORDER BY id)", "gone", held["generation"]).contains("reuse"));
}

// One row is held and the new result has three equal ones. Matching by content alone would map all
// three to old row 0; each old row may serve once, so one is reused and two are sent.
TEST_F(WatchedReadTest, EqualRowsAreEachReusedOnceSoNoRowObjectStandsTwice) {
  run(*db, R"(INSERT INTO "Task"(id, title) VALUES ('a', 'A'))");
  const std::string sql = R"(SELECT title FROM "Task" ORDER BY id)";
  Json first = watched(sql, "dup", 0);
  run(*db, R"(INSERT INTO "Task"(id, title) VALUES ('b', 'A'), ('c', 'A'))");
  Json reply = watched(sql, "dup", first["generation"]);
  ASSERT_TRUE(reply.contains("reuse"));
  EXPECT_EQ(reply["count"], 3);
  EXPECT_EQ(reply["rows"], Json::parse(R"([["A"],["A"]])"));
  // Collects the old positions that are used. The set swallows repeats, so it is smaller than the
  // number of reused rows as soon as one old row serves twice.
  std::set<std::size_t> old_used;
  std::size_t reused = 0;
  for (std::size_t k = 0; k + 2 < reply["reuse"].size(); k += 3)
    for (std::size_t n = 0; n < reply["reuse"][k + 2].get<std::size_t>(); ++n, ++reused)
      old_used.insert(reply["reuse"][k + 1].get<std::size_t>() + n);
  EXPECT_EQ(old_used.size(), reused) << reply.dump();
  EXPECT_EQ(rebuild(reply, first["rows"]), Json::parse(R"([["A"],["A"],["A"]])"));
}

}  // namespace
}  // namespace velmora::store

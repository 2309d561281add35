// The sync state machine on a real database file: what each line does, when rows become visible,
// the apply gate, and the retries after a failed step. Invariant numbers refer to engine.h.
#include <gtest/gtest.h>

#include <atomic>

#include "store/applier.h"
#include "sync/test_support.h"

namespace velmora::sync {
namespace {

using namespace testing;
using store::testing::q;
using store::testing::run;

json body(Engine& engine) { return json::parse(engine.request_body(json::object())); }

TEST(Engine, DownloadedRowsBecomeVisibleOnlyWhenTheirCheckpointIsComplete) {  // invariants 1, 6
  SyncFixture f;
  std::vector<std::set<std::string>> changed;
  std::atomic<int> applier_commits = 0;
  f.database().add_commit_listener([&](const store::CommitInfo& info) {
    if (info.source == store::CommitSource::applier) {
      ++applier_commits;
      changed.emplace_back(info.tables.begin(), info.tables.end());
    }
  });
  std::vector<Op> first = {put(1, "Company", "c1", {{"name", "Кедр"}, {"industry", "IT"}}),
                           put(2, "Deal", "d1", {{"title", "Сайт"}, {"budget", 150000}, {"unknownColumn", 1}})};
  std::vector<Op> second = {put(3, "Company", "c2", {{"name", "Берёза"}})};
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());

  EXPECT_EQ(f.feed(checkpoint(3, {{"b", sum(all), 3, 3}})).next, Next::proceed);
  EXPECT_TRUE(f.engine().status().downloading);
  EXPECT_EQ(f.feed(data_line("b", first)).next, Next::proceed);
  EXPECT_EQ(f.engine().status().progress, (DownloadProgress{2, 3}));
  EXPECT_EQ(f.feed(data_line("b", second)).next, Next::proceed);
  EXPECT_EQ(f.count("Company"), 0);
  EXPECT_EQ(f.count("Deal"), 0);
  EXPECT_EQ(applier_commits.load(), 0);

  Step done = f.feed(complete(3));
  EXPECT_TRUE(done.applied);
  EXPECT_EQ(f.count("Company"), 2);
  EXPECT_EQ(f.title_of("Deal", "d1", "title"), "Сайт");
  auto budget = f.query("SELECT typeof(budget), budget FROM \"Deal\" WHERE id = 'd1'");
  EXPECT_EQ(std::get<std::string>(budget.rows[0][0]), "real");  // the column's type, not JSON's
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], (std::set<std::string>{"Company", "Deal"}));
  EXPECT_EQ(store::testing::queue_count(f.database()), 0);  // invariant 6
  EXPECT_TRUE(f.engine().status().has_synced);
  EXPECT_FALSE(f.engine().status().downloading);
  EXPECT_FALSE(f.engine().status().progress.has_value());

  // The next request continues after the checkpoint (invariant 8).
  EXPECT_EQ(body(f.engine())["buckets"], json::parse(R"([{"name":"b","after":"3"}])"));
}

TEST(Engine, OnAChecksumMismatchNothingIsAppliedAndTheBucketIsDownloadedAgain) {  // invariant 2
  SyncFixture f;
  std::vector<Op> good = {put(1, "Company", "c1", {{"name", "Кедр"}})};
  std::vector<Op> ops = {put(2, "Company", "c2", {{"name", "Берёза"}}), put(3, "Company", "c3", {{"name", "Ель"}})};
  // Bucket "a" is fine, bucket "b" misses an op: the whole checkpoint waits.
  Step step = f.feed_all({checkpoint(3, {{"a", sum(good)}, {"b", sum(ops)}}), data_line("a", good),
                          data_line("b", {ops[0]}), complete(3)});
  EXPECT_EQ(step.next, Next::end_with_retry);
  EXPECT_EQ(step.error.code, "sync.checksum_mismatch");
  EXPECT_NE(step.error.message.find("expected 0x"), std::string::npos) << step.error.message;
  EXPECT_EQ(f.count("Company"), 0);
  EXPECT_EQ(f.engine().storage().buckets().count("b"), 0u);  // dropped
  EXPECT_EQ(f.engine().storage().buckets().count("a"), 1u);

  // The next iteration asks for "b" from the start and applies once it matches.
  f.engine().begin_iteration();
  auto after = body(f.engine())["buckets"];
  EXPECT_EQ(after, json::parse(R"([{"name":"a","after":"1"}])"));
  step = f.feed_all({checkpoint(3, {{"a", sum(good)}, {"b", sum(ops)}}), data_line("b", ops), complete(3)});
  EXPECT_TRUE(step.applied);
  EXPECT_EQ(f.count("Company"), 3);
}

TEST(Engine, PutRemoveMoveAndClearKeepChecksumsAndRowsAsTheServiceDoes) {  // invariant 5
  SyncFixture f;
  // Round 1: c1 in buckets a and b, c2 in a only.
  std::vector<Op> a1 = {put(1, "Company", "c1", {{"name", "A-one"}}), put(2, "Company", "c2", {{"name", "A-two"}})};
  std::vector<Op> b1 = {put(3, "Company", "c1", {{"name", "B-one"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(3, {{"a", sum(a1)}, {"b", sum(b1)}}), data_line("a", a1), data_line("b", b1), complete(3)}).applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "B-one");  // the higher op id wins across buckets

  // Round 2: b removes c1 (a still has it), a supersedes c2 with a newer PUT, a MOVE tombstone.
  std::vector<Op> a2 = {put(4, "Company", "c2", {{"name", "A-two v2"}}), move_op(5, 1234)};
  std::vector<Op> b2 = {remove_op(6, "Company", "c1")};
  auto a_all = a1;
  a_all.insert(a_all.end(), a2.begin(), a2.end());
  auto b_all = b1;
  b_all.insert(b_all.end(), b2.begin(), b2.end());
  ASSERT_TRUE(f.feed_all({checkpoint_diff(6, {{"a", sum(a_all)}, {"b", sum(b_all)}}, {}), data_line("a", a2),
                          data_line("b", b2), complete(6)})
                  .applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "A-one");  // removed from b only: a's data stays
  EXPECT_EQ(f.title_of("Company", "c2"), "A-two v2");

  // Round 3: a is cleared (its checksum replaced by the CLEAR's), then c2 comes back alone.
  std::uint32_t clear_sum = sum(a_all);
  std::vector<Op> a3 = {clear_op(7, clear_sum), put(8, "Company", "c2", {{"name", "after clear"}})};
  std::uint32_t a_now = clear_sum + a3[1].checksum;
  ASSERT_TRUE(f.feed_all({checkpoint_diff(8, {{"a", a_now}}, {}), data_line("a", a3), complete(8)}).applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "<none>");  // in no bucket any more
  EXPECT_EQ(f.title_of("Company", "c2"), "after clear");

  // Round 4: bucket b leaves the checkpoint; a PUT with null data is "no row".
  std::vector<Op> a4 = {Op{"PUT", 9, "Company", "c2", std::nullopt, 99, std::nullopt}};
  ASSERT_TRUE(f.feed_all({checkpoint_diff(9, {{"a", a_now + 99}}, {"b"}), data_line("a", a4), complete(9)}).applied);
  EXPECT_EQ(f.count("Company"), 0);
  EXPECT_EQ(f.engine().storage().buckets().count("b"), 0u);
}

TEST(Engine, ABucketMissingFromANewCheckpointIsDeletedAndItsRowsGoAtTheNextApply) {
  SyncFixture f;
  std::vector<Op> a = {put(1, "Company", "c1", {{"name", "A"}})};
  std::vector<Op> b = {put(2, "Company", "c2", {{"name", "B"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(2, {{"a", sum(a)}, {"b", sum(b)}}), data_line("a", a), data_line("b", b), complete(2)}).applied);
  f.engine().begin_iteration();
  EXPECT_EQ(f.feed(checkpoint(2, {{"a", sum(a)}})).next, Next::proceed);
  EXPECT_EQ(f.count("Company"), 2);  // not applied yet (invariant 1)
  EXPECT_TRUE(f.feed(complete(2)).applied);
  EXPECT_EQ(f.title_of("Company", "c2"), "<none>");
  EXPECT_EQ(f.title_of("Company", "c1"), "A");
}

TEST(Engine, PartialCompletesApplyTheirPrioritiesAndPriorityZeroPassesTheGate) {  // invariant 3
  SyncFixture f;
  std::vector<Op> urgent = {put(1, "Company", "c0", {{"name", "urgent"}})};
  std::vector<Op> normal = {put(2, "Company", "c3", {{"name", "normal"}})};
  // A local write waits in the queue: the gate is closed.
  run(f.database(), "INSERT INTO \"Task\" (id, title) VALUES ('t-local', 'мой')");
  Step step = f.feed_all({checkpoint(2, {{"p0", sum(urgent), 0}, {"p3", sum(normal), 3}}), data_line("p0", urgent),
                          partial_complete(2, 0), data_line("p3", normal)});
  EXPECT_EQ(step.next, Next::proceed);
  EXPECT_EQ(f.title_of("Company", "c0"), "urgent");
  EXPECT_EQ(f.title_of("Company", "c3"), "<none>");
  EXPECT_FALSE(f.engine().status().has_synced);

  EXPECT_FALSE(f.feed(complete(2)).applied);  // held back by the local write
  EXPECT_EQ(f.title_of("Company", "c3"), "<none>");
  EXPECT_TRUE(f.engine().status().downloading);
  EXPECT_EQ(f.title_of("Task", "t-local", "title"), "мой");
}

TEST(Engine, TokenExpiryDecidesBetweenGoingOnReconnectingAndDroppingTheToken) {  // invariant 10
  SyncFixture f;
  struct {
    const char* line;
    Next next;
  } cases[] = {{R"({"token_expires_in":31})", Next::proceed},
               {R"({"token_expires_in":30})", Next::reconnect_now},
               {R"({"token_expires_in":1})", Next::reconnect_now},
               {R"({"token_expires_in":0})", Next::token_expired},
               {R"({"token_expires_in":-5})", Next::token_expired}};
  for (const auto& c : cases) EXPECT_EQ(f.feed(c.line).next, c.next) << c.line;
}

// A local write that waits, a checkpoint that arrives meanwhile, the upload and the write
// checkpoint; the server did not take the write, so it is reverted once the gate opens.
TEST(ApplyGate, APendingLocalWriteSurvivesIncomingCheckpointsUntilItsWriteCheckpointThenTheServerWins) {  // 3, 4, 5
  SyncFixture f;
  std::vector<Op> base = {put(1, "Company", "c1", {{"name", "server"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(1, {{"b", sum(base)}}), data_line("b", base), complete(1)}).applied);

  run(f.database(), "UPDATE \"Company\" SET name = 'local edit' WHERE id = 'c1'");
  run(f.database(), "INSERT INTO \"Company\" (id, name) VALUES ('c-local', 'created here')");

  // Someone else's change arrives while our writes wait.
  std::vector<Op> more = {put(2, "Company", "c2", {{"name", "other member"}})};
  auto all = base;
  all.push_back(more[0]);
  Step step = f.feed_all({checkpoint_diff(2, {{"b", sum(all)}}, {}), data_line("b", more), complete(2)});
  EXPECT_FALSE(step.applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "local edit");
  EXPECT_EQ(f.title_of("Company", "c2"), "<none>");
  EXPECT_TRUE(f.engine().status().downloading);

  // The page uploads both transactions; the server refuses to apply them (no echo in the bucket).
  while (auto tx = store::testing::next_crud(f.database())) {
    auto removed = store::testing::wait<std::int64_t>(
        [&](auto done) { f.database().complete(tx->transaction_id, tx->entries.back().client_id, done); });
    ASSERT_TRUE(removed.ok());
  }
  ASSERT_EQ(f.engine().queue_count().value(), 0);
  EXPECT_TRUE(f.engine().write_checkpoint_needed().value());
  // A write checkpoint id that is older than the held-back checkpoint's does not open the gate…
  auto applied = f.engine().completed_upload(5, f.engine().last_queued_id().value());
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(applied.value());
  EXPECT_EQ(f.title_of("Company", "c1"), "local edit");

  // …the checkpoint that carries it does, and the local edits give way to the server's rows.
  step = f.feed_all({checkpoint_diff(3, {{"b", sum(all)}}, {}, 5), complete(3)});
  EXPECT_TRUE(step.applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "server");
  EXPECT_EQ(f.title_of("Company", "c-local"), "<none>");
  EXPECT_EQ(f.title_of("Company", "c2"), "other member");
}

TEST(ApplyGate, AWriteQueuedWhileTheWriteCheckpointWasRequestedKeepsTheGateClosed) {  // invariant 4
  SyncFixture f;
  std::vector<Op> base = {put(1, "Company", "c1", {{"name", "server"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(1, {{"b", sum(base)}}), data_line("b", base), complete(1)}).applied);
  run(f.database(), "UPDATE \"Company\" SET name = 'first' WHERE id = 'c1'");
  auto tx = store::testing::next_crud(f.database());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(store::testing::wait<std::int64_t>([&](auto done) {
                f.database().complete(tx->transaction_id, tx->entries.back().client_id, done);
              }).ok());
  auto seen = f.engine().last_queued_id().value();
  run(f.database(), "UPDATE \"Company\" SET name = 'second' WHERE id = 'c1'");  // while the request is out
  EXPECT_FALSE(f.engine().completed_upload(7, seen).value());
  EXPECT_EQ(f.engine().storage().write_target().value(), std::optional<OpId>(kMaxOpId));
  // Even a checkpoint carrying 7 applies nothing while the second write waits.
  EXPECT_FALSE(f.feed_all({checkpoint_diff(2, {{"b", sum(base)}}, {}, 7), complete(2)}).applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "second");
}

TEST(ApplyGate, AnEchoedWriteStaysAndTheGateOpensAgainForLaterCheckpoints) {  // invariants 3, 5
  SyncFixture f;
  std::vector<Op> base = {put(1, "Company", "c1", {{"name", "server"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(1, {{"b", sum(base)}}), data_line("b", base), complete(1)}).applied);
  run(f.database(), "INSERT INTO \"Company\" (id, name) VALUES ('c-new', 'mine')");
  auto tx = store::testing::next_crud(f.database());
  ASSERT_TRUE(store::testing::wait<std::int64_t>([&](auto done) {
                f.database().complete(tx->transaction_id, tx->entries.back().client_id, done);
              }).ok());
  EXPECT_FALSE(f.engine().completed_upload(1, f.engine().last_queued_id().value()).value());
  // The server's echo of the write and the write checkpoint arrive together.
  std::vector<Op> echo = {put(2, "Company", "c-new", {{"name", "mine"}, {"industry", "from server"}})};
  auto all = base;
  all.push_back(echo[0]);
  EXPECT_TRUE(f.feed_all({checkpoint_diff(2, {{"b", sum(all)}}, {}, 1), data_line("b", echo), complete(2)}).applied);
  EXPECT_EQ(f.title_of("Company", "c-new", "industry"), "from server");
  // No local write since: the next checkpoint applies with or without a write checkpoint.
  std::vector<Op> later = {put(3, "Company", "c3", {{"name", "later"}})};
  all.push_back(later[0]);
  EXPECT_TRUE(f.feed_all({checkpoint_diff(3, {{"b", sum(all)}}, {}), data_line("b", later), complete(3)}).applied);
}

// A second connection holds the file's write lock while a checkpoint completes: the apply fails,
// the iteration ends, and the retry — a new stream that sends only what the client lacks — gives
// the same tables as a run that never met the lock.
TEST(Engine, AnApplyBlockedByAnotherConnectionsLockFailsAndTheRetryGivesTheSameTables) {  // invariants 1, 8
  std::vector<Op> ops;
  for (int i = 1; i <= 50; ++i) ops.push_back(put(i, "Contact", "p" + std::to_string(i), {{"firstName", "N" + std::to_string(i)}}));
  std::vector<Op> head(ops.begin(), ops.begin() + 30), tail(ops.begin() + 30, ops.end());

  SyncFixture reference;
  ASSERT_TRUE(reference.feed_all({checkpoint(50, {{"b", sum(ops)}}), data_line("b", head), data_line("b", tail), complete(50)}).applied);

  EngineOptions quick;
  quick.busy_timeout_ms = 50;
  SyncFixture f(quick);
  EXPECT_EQ(f.feed_all({checkpoint(50, {{"b", sum(ops)}}), data_line("b", head), data_line("b", tail)}).next, Next::proceed);
  ASSERT_TRUE(f.engine().flush().ok());  // the stream pauses: the batched lines are committed
  {
    auto locker = store::open_connection((f.dir() / "sync.db").string());
    ASSERT_TRUE(locker.ok());
    ASSERT_TRUE(store::exec(locker.value().get(), "BEGIN EXCLUSIVE").ok());
    Step step = f.feed(complete(50));
    EXPECT_EQ(step.next, Next::end_with_retry);
    EXPECT_EQ(step.error.code, "sync.local");
    ASSERT_TRUE(store::exec(locker.value().get(), "ROLLBACK").ok());
  }
  EXPECT_EQ(f.count("Contact"), 0);

  f.engine().begin_iteration();
  auto after = body(f.engine())["buckets"][0]["after"].get<std::string>();
  EXPECT_EQ(after, "50");  // every op was stored: the retry needs none again
  EXPECT_TRUE(f.feed_all({checkpoint(50, {{"b", sum(ops)}}), complete(50)}).applied);
  EXPECT_EQ(f.signature(), reference.signature());

  // A data line that meets the lock is not stored at all, and asked for again.
  SyncFixture g(quick);
  EXPECT_EQ(g.feed_all({checkpoint(50, {{"b", sum(ops)}}), data_line("b", head)}).next, Next::proceed);
  ASSERT_TRUE(g.engine().flush().ok());
  {
    auto locker = store::open_connection((g.dir() / "sync.db").string());
    ASSERT_TRUE(store::exec(locker.value().get(), "BEGIN EXCLUSIVE").ok());
    EXPECT_EQ(g.feed(data_line("b", tail)).next, Next::end_with_retry);
    ASSERT_TRUE(store::exec(locker.value().get(), "ROLLBACK").ok());
  }
  g.engine().begin_iteration();
  EXPECT_EQ(body(g.engine())["buckets"][0]["after"], "30");
  EXPECT_TRUE(g.feed_all({checkpoint(50, {{"b", sum(ops)}}), data_line("b", tail), complete(50)}).applied);
  EXPECT_EQ(g.signature(), reference.signature());
}

TEST(Engine, AFailureInABatchOfDataLinesGivesUpTheWholeBatchInTheFileAndInMemory) {  // invariant 8
  SyncFixture f;
  std::vector<Op> a = {put(1, "Company", "c1", {{"name", "A"}}), put(2, "Company", "c2", {{"name", "B"}})};
  std::vector<Op> b = {put(3, "Company", "boom", {{"name", "C"}})};
  auto all = a;
  all.push_back(b[0]);
  {
    // A real SQLite failure on the third op, from a trigger another connection plants.
    auto other = store::open_connection((f.dir() / "sync.db").string());
    ASSERT_TRUE(store::exec(other.value().get(),
                            "CREATE TRIGGER fail_boom BEFORE INSERT ON velmora_sync_oplog WHEN NEW.row_id = 'boom'"
                            " BEGIN SELECT RAISE(ABORT, 'boom'); END")
                    .ok());
  }
  EXPECT_EQ(f.feed_all({checkpoint(3, {{"b", sum(all)}}), data_line("b", a)}).next, Next::proceed);
  Step step = f.feed(data_line("b", b));
  EXPECT_EQ(step.next, Next::end_with_retry);
  EXPECT_EQ(step.error.code, "sync.local");
  // The first line shared the batch: it is gone too, so the next request asks for both again.
  EXPECT_EQ(f.engine().storage().buckets().count("b"), 0u);
  EXPECT_EQ(std::get<std::int64_t>(f.query("SELECT count(*) FROM velmora_sync_oplog").rows[0][0]), 0);
  f.engine().begin_iteration();
  EXPECT_EQ(body(f.engine())["buckets"], json::array());
  {
    auto other = store::open_connection((f.dir() / "sync.db").string());
    ASSERT_TRUE(store::exec(other.value().get(), "DROP TRIGGER fail_boom").ok());
  }
  EXPECT_TRUE(f.feed_all({checkpoint(3, {{"b", sum(all)}}), data_line("b", a), data_line("b", b), complete(3)}).applied);
  EXPECT_EQ(f.count("Company"), 3);
}

// A first download stores its ops without the op log's row index, finding a row's earlier op
// (here one superseded within the download) through the storage's own map; the index is made
// again once the apply's status is out, or when a file left without it is opened.
TEST(Engine, AFirstDownloadGoesWithoutTheOpLogsRowIndexUntilItsStatusIsOut) {
  const auto has_index = [](SyncFixture& f) {
    return std::get<std::int64_t>(
               f.query("SELECT count(*) FROM sqlite_master WHERE name = 'velmora_sync_oplog_by_row'").rows[0][0]) == 1;
  };
  const auto ops_held = [](SyncFixture& f) {
    return std::get<std::int64_t>(f.query("SELECT count(*) FROM velmora_sync_oplog").rows[0][0]);
  };
  std::vector<Op> ops = {put(1, "Company", "c1", {{"name", "Кедр"}}), put(2, "Company", "c2", {{"name", "Ольха"}}),
                         put(3, "Company", "c1", {{"name", "Кедр 2"}})};
  {
    SyncFixture f;
    ASSERT_EQ(f.feed_all({checkpoint(3, {{"b", sum(ops)}}), data_line("b", {ops[0], ops[1]}), data_line("b", {ops[2]})}).next,
              Next::proceed);
    ASSERT_TRUE(f.engine().flush().ok());
    EXPECT_FALSE(has_index(f));
    ASSERT_TRUE(f.feed(complete(3)).applied) << "the superseded op's checksum moved to the add checksum";
    EXPECT_EQ(f.title_of("Company", "c1"), "Кедр 2");
    EXPECT_EQ(ops_held(f), 2);
    EXPECT_FALSE(has_index(f)) << "made after the status";
    f.engine().checkpoint_if_due();
    EXPECT_TRUE(has_index(f));
    // Later ops of the same rows are found through the index.
    std::vector<Op> more = ops;
    more.push_back(put(4, "Company", "c2", {{"name", "Ольха 2"}}));
    ASSERT_TRUE(f.feed_all({checkpoint(4, {{"b", sum(more)}}), data_line("b", {more[3]}), complete(4)}).applied);
    EXPECT_EQ(f.title_of("Company", "c2"), "Ольха 2");
    EXPECT_EQ(ops_held(f), 2);
  }
  {
    // The client stops in the middle of the download; the file is opened again without the index.
    SyncFixture f;
    ASSERT_EQ(f.feed_all({checkpoint(3, {{"b", sum(ops)}}), data_line("b", {ops[0], ops[1]})}).next, Next::proceed);
    ASSERT_TRUE(f.engine().flush().ok());
    ASSERT_FALSE(has_index(f));
    f.open_engine();
    EXPECT_TRUE(has_index(f));
    ASSERT_TRUE(f.feed_all({checkpoint(3, {{"b", sum(ops)}}), data_line("b", {ops[2]}), complete(3)}).applied);
    EXPECT_EQ(f.title_of("Company", "c1"), "Кедр 2");
    EXPECT_EQ(ops_held(f), 2);
  }
}

TEST(Engine, HasSyncedHoldsAcrossRestartsAndClearForgetsEverything) {  // invariant 9
  SyncFixture f;
  std::vector<Op> ops = {put(1, "Company", "c1", {{"name", "Кедр"}})};
  ASSERT_TRUE(f.feed_all({checkpoint(1, {{"b", sum(ops)}}), data_line("b", ops), complete(1)}).applied);
  run(f.database(), "INSERT INTO \"Company\" (id, name) VALUES ('c-local', 'waiting')");
  f.open_engine();  // a restart of the sync client on the same file
  EXPECT_TRUE(f.engine().status().has_synced);
  EXPECT_TRUE(f.engine().status().last_synced_at_us.has_value());
  auto client = f.engine().client_id();

  ASSERT_TRUE(f.engine().clear().ok());
  EXPECT_FALSE(f.engine().status().has_synced);
  EXPECT_EQ(f.count("Company"), 0);
  EXPECT_EQ(f.engine().queue_count().value(), 0);
  EXPECT_EQ(body(f.engine())["buckets"], json::array());
  f.open_engine();
  EXPECT_FALSE(f.engine().status().has_synced);
  EXPECT_EQ(f.engine().client_id(), client);
  // Everything downloads again.
  EXPECT_TRUE(f.feed_all({checkpoint(1, {{"b", sum(ops)}}), data_line("b", ops), complete(1)}).applied);
  EXPECT_EQ(f.count("Company"), 1);
}

TEST(Engine, RowsOfTypesWithoutATableAndUnreadableDataAreKeptOutOfSight) {
  SyncFixture f;
  std::vector<Op> ops = {put(1, "NotInSchema", "x1", {{"a", 1}}), put(2, "Company", "c1", {{"name", "ok"}}),
                         Op{"PUT", 3, "Company", "c2", std::nullopt, 5, std::nullopt}};
  // c2's data is text that is not JSON: the row is skipped, the rest applies.
  std::string line = data_line("b", ops);
  json parsed = json::parse(line);
  parsed["data"]["data"][2]["data"] = "{not json";
  EXPECT_TRUE(f.feed_all({checkpoint(3, {{"b", sum(ops)}}), parsed.dump(), complete(3)}).applied);
  EXPECT_EQ(f.title_of("Company", "c1"), "ok");
  EXPECT_EQ(f.title_of("Company", "c2"), "<none>");
}


// A first download large enough that the apply drops the search triggers part way through its
// read of the op log: the search index holds every row once, a search through it finds what LIKE
// finds, and the triggers keep it afterwards, for the next checkpoint and for a local write.
TEST(Engine, ALargeFirstDownloadLeavesTheSearchIndexWholeAndItsTriggersBack) {
  SyncFixture f;
  std::vector<Op> ops;
  for (int i = 0; i < 3000; ++i)
    ops.push_back(put(i + 1, "Company", "c" + std::to_string(i), {{"name", (i % 2 ? "Кедр " : "Берёза ") + std::to_string(i)}}));
  std::vector<std::string> lines = {checkpoint(3000, {{"b", sum(ops)}})};
  for (std::size_t at = 0; at < ops.size(); at += 500)
    lines.push_back(data_line("b", std::vector<Op>(ops.begin() + static_cast<std::ptrdiff_t>(at),
                                                    ops.begin() + static_cast<std::ptrdiff_t>(at + 500))));
  lines.push_back(complete(3000));
  ASSERT_TRUE(f.feed_all(lines).applied);

  const auto integer = [&](const std::string& sql, store::Params params = {}) {
    return std::get<std::int64_t>(f.query(sql, std::move(params)).rows.at(0).at(0));
  };
  const std::string through_index =
      R"(SELECT count(*) FROM velmora_search_company(velmora_search(?)) s CROSS JOIN "Company" c ON c.rowid = s.rowid
         WHERE c.name LIKE ?)";
  const std::string by_like = R"(SELECT count(*) FROM "Company" WHERE name LIKE ?)";
  const auto expect_same = [&](const char* state) {
    EXPECT_EQ(integer("SELECT count(*) FROM velmora_search_company"), f.count("Company")) << state;
    for (const char* pattern : {"%берёза%", "%КЕДР%", "%ке%", "%299%", "%кедр 7%"})
      EXPECT_EQ(integer(through_index, {std::string(pattern), std::string(pattern)}), integer(by_like, {std::string(pattern)}))
          << state << ", " << pattern;
  };
  EXPECT_EQ(f.count("Company"), 3000);
  expect_same("after the download");
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'velmora_search_%'"), 21);

  Op renamed = put(3001, "Company", "c1", {{"name", "Ольха"}});
  std::vector<Op> all = ops;
  all.push_back(renamed);
  ASSERT_TRUE(f.feed_all({checkpoint(3001, {{"b", sum(all)}}), data_line("b", {renamed}), complete(3001)}).applied);
  store::testing::run(f.database(), R"(INSERT INTO "Company" (id, name) VALUES ('local', 'Ольховка'))");
  expect_same("after a small checkpoint and a local write");
  EXPECT_EQ(integer(through_index, {std::string("%ольх%"), std::string("%ольх%")}), 2);
}


// The applier copies the WAL into the database file once it holds enough pages, as SQLite's
// automatic checkpoint does, but only after the commit's rows have been reported.
TEST(Engine, TheApplierCopiesTheWalIntoTheFileAfterReportingTheCommit) {
  SyncFixture f;
  auto opened = f.database().open_applier();
  ASSERT_TRUE(opened.ok());
  store::Applier& applier = *opened.value();
  applier.set_checkpoint_pages(50);
  const auto file = f.dir() / "sync.db";
  std::optional<std::uintmax_t> size_when_reported;
  std::int64_t rows_when_reported = -1;
  f.database().add_commit_listener([&](const store::CommitInfo& info) {
    if (info.source != store::CommitSource::applier) return;
    size_when_reported = std::filesystem::file_size(file);
    rows_when_reported = f.count("Company");
  });
  const auto size_before = std::filesystem::file_size(file);
  ASSERT_TRUE(applier.begin().ok());
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(applier.put("Company", "c" + std::to_string(i), R"({"name":"Компания )" + std::to_string(i) + R"("})").ok());
  ASSERT_TRUE(applier.commit().ok());
  ASSERT_TRUE(size_when_reported.has_value());
  EXPECT_EQ(rows_when_reported, 2000) << "the rows are readable when reported";
  EXPECT_EQ(*size_when_reported, size_before) << "not yet copied into the file";
  EXPECT_GT(std::filesystem::file_size(file), size_before + 50 * 4096) << "copied right after";
}


// The copy of the WAL that an apply makes due waits until the client has sent the status
// (checkpoint_if_due after the line), so that the page hears of the rows before the copy. The
// copy that a batch of data lines makes due is asked for at its commit; both are made by the
// copier thread.
TEST(Engine, AnApplyLeavesTheCopyOfTheWalItFilledUntilTheStatusIsOut) {
  EngineOptions options;
  options.checkpoint_pages = 50;
  SyncFixture f(options);
  const auto file = f.dir() / "sync.db";
  const auto size_empty = std::filesystem::file_size(file);
  std::vector<Op> ops;
  for (int i = 0; i < 3000; ++i) ops.push_back(put(i + 1, "Company", "c" + std::to_string(i), {{"name", "Компания " + std::to_string(i)}}));
  ASSERT_EQ(f.feed_all({checkpoint(3000, {{"b", sum(ops)}}), data_line("b", ops)}).next, Next::proceed);
  ASSERT_TRUE(f.engine().flush().ok());  // the op log's own copy is asked for at its commit
  f.engine().wait_for_wal_copy();
  const auto size_before = std::filesystem::file_size(file);
  EXPECT_GT(size_before, size_empty + 50 * 4096) << "the op log was not copied after its commit";
  ASSERT_TRUE(f.feed(complete(3000)).applied);
  EXPECT_EQ(f.count("Company"), 3000);
  f.engine().wait_for_wal_copy();
  EXPECT_EQ(std::filesystem::file_size(file), size_before) << "copied before the status could go out";
  f.engine().checkpoint_if_due();
  f.engine().wait_for_wal_copy();
  EXPECT_GT(std::filesystem::file_size(file), size_before);
}

// The server sends a row back as the client already holds it (the echo of a local write, a
// checkpoint that moves it between buckets): nothing is written, so no watched query runs again.
// A value that differs is written, in place, and reported.
TEST(Engine, ARowSentBackUnchangedWritesNothingAndAChangedOneIsUpdatedInPlace) {
  SyncFixture f;
  std::vector<std::set<std::string>> changed;
  f.database().add_commit_listener([&](const store::CommitInfo& info) {
    if (info.source == store::CommitSource::applier) changed.emplace_back(info.tables.begin(), info.tables.end());
  });
  const json fields = {{"name", "Кедр"}, {"industry", "IT"}};
  std::vector<Op> ops = {put(1, "Company", "c1", fields), put(2, "Deal", "d1", {{"title", "Сайт"}, {"budget", 150000}})};
  ASSERT_TRUE(f.feed_all({checkpoint(2, {{"b", sum(ops)}}), data_line("b", ops), complete(2)}).applied);
  ASSERT_EQ(changed.size(), 1u);
  const auto rowid = [&] { return std::get<std::int64_t>(f.query(R"(SELECT rowid FROM "Company" WHERE id = 'c1')").rows.at(0).at(0)); };
  const std::int64_t first_rowid = rowid();

  // The same values again, the number now written as JSON writes a whole real.
  ops.push_back(put(3, "Company", "c1", fields));
  ops.push_back(put(4, "Deal", "d1", {{"title", "Сайт"}, {"budget", 150000.0}}));
  ASSERT_TRUE(f.feed_all({checkpoint(4, {{"b", sum(ops)}}), data_line("b", {ops[2], ops[3]}), complete(4)}).applied);
  EXPECT_TRUE(changed.size() == 1u || changed.back().empty()) << "an unchanged row was reported as a change";

  ops.push_back(put(5, "Company", "c1", {{"name", "Кедр"}, {"industry", "Логистика"}}));
  ASSERT_TRUE(f.feed_all({checkpoint(5, {{"b", sum(ops)}}), data_line("b", {ops[4]}), complete(5)}).applied);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back(), (std::set<std::string>{"Company"}));
  EXPECT_EQ(f.title_of("Company", "c1", "industry"), "Логистика");
  EXPECT_EQ(f.title_of("Company", "c1", "name"), "Кедр");
  EXPECT_EQ(rowid(), first_rowid);
  EXPECT_EQ(f.count("Company"), 1);

  // A value set to null is a change too.
  ops.push_back(put(6, "Company", "c1", {{"name", "Кедр"}}));
  ASSERT_TRUE(f.feed_all({checkpoint(6, {{"b", sum(ops)}}), data_line("b", {ops[5]}), complete(6)}).applied);
  EXPECT_EQ(changed.back(), (std::set<std::string>{"Company"}));
  EXPECT_TRUE(f.query(R"(SELECT 1 FROM "Company" WHERE id = 'c1' AND industry IS NULL)").rows.size() == 1u);
}

// A reconnect that brings no new op reads only the buckets: the applies of its partial and full
// completes find their new ops through (bucket, op_id) instead of scanning the op log with every
// op's data (tens of MiB through the page cache at each start with a large workspace).
TEST(Engine, AReconnectWithNoNewOpLeavesTheOpLogUnread) {
  SyncFixture f;
  std::vector<Op> ops;
  const std::string text(400, 'x');  // about 3 MiB of op data in all, kept in the op log's own pages
  for (int i = 0; i < 6000; ++i) ops.push_back(put(i + 1, "Company", "c" + std::to_string(i), {{"name", "Компания " + std::to_string(i)}, {"address", text}}));
  ASSERT_TRUE(f.feed_all({checkpoint(6000, {{"b", sum(ops), 1}}), data_line("b", ops), complete(6000)}).applied);
  ASSERT_EQ(f.count("Company"), 6000);
  f.engine().checkpoint_if_due();  // as the client does once the status is out
  f.engine().wait_for_wal_copy();

  f.open_engine();  // the app started again: a new connection, nothing in its page cache
  sqlite3_int64 used = 0, peak = 0;
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 1), SQLITE_OK);  // peak := now
  const auto before = used;
  ASSERT_EQ(f.feed_all({checkpoint(6000, {{"b", sum(ops), 1}}), partial_complete(6000, 1)}).next, Next::proceed);
  ASSERT_TRUE(f.feed(complete(6000)).applied);
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 0), SQLITE_OK);
  EXPECT_LT(peak - before, 1 << 20) << "the applies read the op log (SQLite's memory grew by " << (peak - before) << " bytes)";
  EXPECT_EQ(f.count("Company"), 6000);
}

}  // namespace
}  // namespace velmora::sync

// Invariants of store.h, checked on an in-memory database.
#include "server/store.h"

#include <gtest/gtest.h>

#include "server/automation.h"
#include "server/crypto.h"

namespace velmora::server {
namespace {

struct Op {
  std::int64_t op_id;
  std::string op;
  std::optional<std::string> data;
  std::uint32_t checksum;
};

// gtest builds a new fixture for each test, so each starts from an empty database. rows keeps a
// reference to db, so db is declared first.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    migrate(db, Schema::embedded());
  }
  // Reads the log straight from the table, so the tests check what is stored rather than what
  // RowStore reports.
  std::vector<Op> ops(const std::string& bucket) {
    auto& q = db.query("SELECT op_id, op, data, checksum FROM op WHERE bucket = ? ORDER BY op_id");
    q.bind(1, bucket);
    std::vector<Op> out;
    while (q.step()) out.push_back({q.int64(0), q.text(1), q.optional_text(2), static_cast<std::uint32_t>(q.int64(3))});
    return out;
  }
  Database db{":memory:"};
  RowStore rows{db};
  const std::string bucket = RowStore::bucket_name("org-a");
};

// Six calls, three changes: put a, put b and the first remove append one op each. Turning an older
// op into a MOVE rewrites it in place and does not add to the count.
TEST_F(StoreTest, Invariant1_EveryChangeAppendsOneOpAndNoChangeAppendsNone) {
  EXPECT_TRUE(rows.put("org-a", "Task", "t1", {{"title", "a"}}));
  EXPECT_FALSE(rows.put("org-a", "Task", "t1", {{"title", "a"}}));
  EXPECT_TRUE(rows.put("org-a", "Task", "t1", {{"title", "b"}}));
  EXPECT_TRUE(rows.remove("org-a", "Task", "t1"));
  EXPECT_FALSE(rows.remove("org-a", "Task", "t1"));
  EXPECT_FALSE(rows.remove("org-a", "Task", "never"));
  EXPECT_EQ(ops(bucket).size(), 3u);
}

// The third write supersedes log[0] and the removal supersedes log[1], which leaves MOVE, MOVE,
// PUT, REMOVE.
TEST_F(StoreTest, Invariant2_SupersededOpsBecomeMovesAndTheChecksumIsTheSumOfAllOps) {
  rows.put("org-a", "Task", "t1", {{"title", "a"}});
  rows.put("org-a", "Deal", "d1", {{"title", "x"}});
  rows.put("org-a", "Task", "t1", {{"title", "b"}});
  rows.remove("org-a", "Deal", "d1");
  const auto log = ops(bucket);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].op, "MOVE");
  EXPECT_FALSE(log[0].data);
  EXPECT_EQ(log[1].op, "MOVE");
  EXPECT_EQ(log[2].op, "PUT");
  EXPECT_EQ(log[3].op, "REMOVE");
  // The expected value is that of the original put, so becoming a MOVE must have left the checksum
  // alone.
  EXPECT_EQ(log[0].checksum, put_checksum("Task", "t1", R"({"title":"a"})"));
  std::uint32_t sum = 0;
  for (const auto& op : log) sum += op.checksum;  // wraps modulo 2^32
  const BucketState state = rows.bucket(bucket);  // invariant 3: kept with the ops
  EXPECT_EQ(state.checksum, sum);
  EXPECT_EQ(state.last_op_id, log.back().op_id);
  EXPECT_EQ(state.op_count, 4);
}

TEST_F(StoreTest, Invariant4_ARowKeepsItsWorkspaceAfterDeletion) {
  rows.put("org-a", "Company", "c1", {{"name", "A"}});
  rows.remove("org-a", "Company", "c1");
  const auto tombstone = rows.find("Company", "c1");
  ASSERT_TRUE(tombstone);
  EXPECT_EQ(tombstone->organization_id, "org-a");
  EXPECT_FALSE(tombstone->data);
}

// sub2 is deleted and sub3 belongs to org-b, which leaves sub1. title is not a listed reference
// column, hence the throw.
TEST_F(StoreTest, ReferencesOnlyFindLiveRowsOfTheSameWorkspace) {
  rows.put("org-a", "Task", "sub1", {{"parentId", "p"}});
  rows.put("org-a", "Task", "sub2", {{"parentId", "p"}});
  rows.put("org-b", "Task", "sub3", {{"parentId", "p"}});
  rows.remove("org-a", "Task", "sub2");
  EXPECT_EQ(rows.referencing("org-a", "Task", "parentId", "p"), std::vector<std::string>{"sub1"});
  EXPECT_THROW(rows.referencing("org-a", "Task", "title", "p"), SqlError);
}

// Reading keeps the order given, turns numbers into text and drops empty entries; an unclosed
// bracket gives no ids. Writing sorts and removes duplicates.
TEST(AssigneeIds, ReadLikeTheInterfaceAndWrittenSortedWithoutDuplicates) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"(["b","a"])", {"b", "a"}},
      {R"([1, "", "c"])", {"1", "c"}},
      {"{a, \"b\" ,}", {"a", "b"}},
      {"  solo  ", {"solo"}},
      {"[]", {}},
      {"{}", {}},
      {"   ", {}},
      {"[broken", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_assignee_ids(Json(text)), expected) << text;
  EXPECT_TRUE(parse_assignee_ids(Json(nullptr)).empty());
  EXPECT_EQ(format_assignee_ids({"b", "", "a", "b"}), R"(["a","b"])");
}

}  // namespace
}  // namespace velmora::server

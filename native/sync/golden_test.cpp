// Golden transcripts recorded from velmora-server (tests/sync/record-golden.mjs): fed whole, byte
// by byte and in random chunks they give identical tables, and the live session and a later
// first sync of another client end in the same tables — the server's.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "sync/test_support.h"

namespace velmora::sync {
namespace {

using namespace testing;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(VELMORA_SYNC_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  EXPECT_FALSE(buffer.str().empty()) << name;
  return buffer.str();
}

std::vector<std::size_t> random_pieces(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> size(1, 9000);
  std::vector<std::size_t> pieces(257);
  for (auto& p : pieces) p = size(random);
  return pieces;
}

struct Outcome {
  std::string signature;
  Step last;
  int applied = 0;
};

Outcome replay(const std::string& transcript, const std::vector<std::size_t>& pieces) {
  SyncFixture f;
  Outcome out;
  LineSplitter splitter(kMaxLineBytes);
  auto on_line = [&](std::string_view line) {
    out.last = f.feed(line);
    if (out.last.applied) ++out.applied;
    return out.last.next == Next::proceed;
  };
  std::size_t at = 0, piece = 0;
  while (at < transcript.size()) {
    std::size_t n = pieces.empty() ? transcript.size() : pieces[piece++ % pieces.size()];
    n = std::min(n, transcript.size() - at);
    EXPECT_TRUE(splitter.feed(std::string_view(transcript).substr(at, n), on_line)) << out.last.error.message;
    at += n;
  }
  EXPECT_TRUE(splitter.finish(on_line));
  out.signature = f.signature();
  return out;
}

TEST(GoldenTranscripts, WholeByteByByteAndRandomChunksGiveIdenticalTables) {
  const std::string live = read_file("demo-live.ndjson");
  Outcome whole = replay(live, {});
  EXPECT_EQ(whole.last.next, Next::proceed);
  EXPECT_EQ(whole.applied, 4);  // the first sync and three live changes, each applied whole
  EXPECT_EQ(replay(live, {1}).signature, whole.signature);
  for (unsigned seed : {1u, 2u, 3u}) EXPECT_EQ(replay(live, random_pieces(seed)).signature, whole.signature) << seed;
}

TEST(GoldenTranscripts, TheLiveSessionAndALaterFirstSyncEndInTheServersTables) {
  const auto expected = json::parse(read_file("demo-expected.json"));
  SyncFixture live, fresh;
  EXPECT_EQ(live.feed_bytes(read_file("demo-live.ndjson")).next, Next::proceed);
  EXPECT_EQ(fresh.feed_bytes(read_file("demo-fresh.ndjson"), {4096}).next, Next::proceed);
  EXPECT_EQ(live.signature(), fresh.signature());
  for (const auto& [table, count] : expected["counts"].items()) EXPECT_EQ(live.count(table), count.get<std::int64_t>()) << table;
  EXPECT_EQ(live.title_of("Company", "golden-company"), expected["rows"]["company"]["name"].get<std::string>());
  EXPECT_EQ(live.title_of("Deal", expected["rows"]["deal"]["id"], "title"), expected["rows"]["deal"]["title"].get<std::string>());
  EXPECT_EQ(live.title_of("Contact", expected["rows"]["removedContact"], "firstName"), "<none>");
  EXPECT_TRUE(live.engine().status().has_synced);
}

TEST(GoldenTranscripts, AnyCutOfTheTranscriptLeavesOnlyWholeCheckpointsVisible) {  // invariants 1, 2
  // Cut the live transcript at many points: whatever has arrived, the visible tables are those of
  // the last complete checkpoint before the cut — never a part of the next one.
  const std::string live = read_file("demo-live.ndjson");
  std::vector<std::size_t> completes;  // byte offsets just after each checkpoint_complete line
  for (std::size_t at = live.find("{\"checkpoint_complete\""); at != std::string::npos;
       at = live.find("{\"checkpoint_complete\"", at + 1))
    completes.push_back(live.find('\n', at) + 1);
  ASSERT_EQ(completes.size(), 4u);
  std::vector<std::string> states = {SyncFixture().signature()};
  for (auto end : completes) states.push_back(replay(live.substr(0, end), {}).signature);

  std::mt19937 random(7);
  for (int i = 0; i < 12; ++i) {
    std::size_t cut = std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(random);
    SyncFixture f;
    LineSplitter splitter(kMaxLineBytes);
    splitter.feed(std::string_view(live).substr(0, cut), [&](std::string_view line) { return f.feed(line).next == Next::proceed; });
    std::size_t whole = std::upper_bound(completes.begin(), completes.end(), cut) - completes.begin();
    EXPECT_EQ(f.signature(), states[whole]) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace velmora::sync

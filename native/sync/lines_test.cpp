// Malformed and unusual stream lines: each is refused (the iteration ends with sync.protocol) or
// ignored/accepted as the protocol says, nothing crashes, and the visible tables never change
// (invariants 1 and 7).
#include <gtest/gtest.h>

#include "sync/test_support.h"
#include "sync/wire.h"

namespace velmora::sync {
namespace {

using namespace testing;

// Both outcomes share one demand, checked for each case: nothing is applied and the visible tables
// keep their signature.
enum class Expect { refused, proceeds };
// What the engine has seen in the current iteration before the line under test: nothing, or a
// checkpoint at op 2 that lists only bucket "b". The rows from SetUp are in the database either
// way.
enum class Context { fresh_stream, after_checkpoint };

// One line, fed by itself. The why text is what a failure prints, so it has to identify the case.
struct Case {
  const char* why;
  Context context;
  std::string line;
  Expect expect;
};

// Gives balanced brackets: nested(2, "1") is [[1]] and nested(2, "") is [[]]. At depth 20000 a
// parser that recurses per level would use 20000 frames.
std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The fields of a well-formed PUT without the enclosing braces, so a case can append its own data
// or subkey and differ from a good op only there.
const std::string kOp = R"("op_id":"9","op":"PUT","object_type":"Company","object_id":"c9","checksum":1)";

// Limits are tested from both sides where possible: checksum 4294967295 proceeds and 4294967296 is
// refused. No line expected to proceed completes a checkpoint, which is why the test can demand
// that nothing is applied for any case. A new case that completes one would break that rule.
std::vector<Case> cases() {
  const auto F = Context::fresh_stream;
  const auto A = Context::after_checkpoint;
  const auto R = Expect::refused;
  const auto P = Expect::proceeds;
  // 3 << 20 is 3145728 characters. The case using it expects the line to proceed, so an object id
  // of this size must not be refused.
  std::string long_id(3 << 20, 'x');
  return {
      // Framing and JSON
      {"truncated checkpoint", F, R"({"checkpoint":{"last_op_id":"5","buck)", R},
      {"truncated data line", A, R"({"data":{"bucket":"b","data":[{"op_id":"9")", R},
      {"not JSON at all", F, "hello", R},
      {"a JSON array", F, "[1,2]", R},
      {"a JSON string", F, R"("checkpoint")", R},
      {"an empty object", F, "{}", R},
      {"two kinds in one line", A, R"({"checkpoint_complete":{"last_op_id":"5"},"token_expires_in":60})", R},
      {"an unknown kind is ignored", F, R"({"some_future_line":{"x":1}})", P},
      {"an unknown kind with a scalar body", A, R"({"stream_status":42})", P},
      {"invalid UTF-8 in a string", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":\"{\\\"name\\\":\\\"\xC3\x28\\\"}\"}]}}", R},
      {"deep nesting in a known line", F, R"({"checkpoint":{"last_op_id":"1","buckets":)" + nested(20000, "") + "}}", R},
      {"deep nesting in an unknown line", F, R"({"later":)" + nested(20000, "1") + "}", P},
      {"trailing garbage after the object", A, R"({"token_expires_in":60} x)", R},
      // checkpoint
      {"numeric last_op_id", F, R"({"checkpoint":{"last_op_id":5,"buckets":[]}})", R},
      {"last_op_id not decimal", F, R"({"checkpoint":{"last_op_id":"5a","buckets":[]}})", R},
      {"empty last_op_id", F, R"({"checkpoint":{"last_op_id":"","buckets":[]}})", R},
      {"last_op_id beyond int64", F, R"({"checkpoint":{"last_op_id":"9223372036854775808","buckets":[]}})", R},
      {"last_op_id with a space", F, R"({"checkpoint":{"last_op_id":" 5","buckets":[]}})", R},
      {"last_op_id with a plus", F, R"({"checkpoint":{"last_op_id":"+5","buckets":[]}})", R},
      {"buckets missing", F, R"({"checkpoint":{"last_op_id":"5"}})", R},
      {"buckets is an object", F, R"({"checkpoint":{"last_op_id":"5","buckets":{}}})", R},
      {"checksum -1 is 0xffffffff", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":-1}]}})", P},
      {"checksum 2^32 is out of range", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":4294967296}]}})", R},
      {"checksum 1.5 is a fraction", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":1.5}]}})", R},
      {"checksum 2^32-1 is the largest", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":4294967295}]}})", P},
      {"checksum below int32", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":-2147483649}]}})", R},
      {"checksum as a string", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":"12"}]}})", R},
      {"checksum as an integral float", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":-721471609.0}]}})", P},
      {"checksum missing", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b"}]}})", R},
      {"priority -1", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":0,"priority":-1}]}})", R},
      {"priority 2147483647", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":0,"priority":2147483647}]}})", R},
      {"priority as text", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":0,"priority":"3"}]}})", R},
      {"numeric write_checkpoint", F, R"({"checkpoint":{"last_op_id":"5","write_checkpoint":2,"buckets":[]}})", R},
      {"null write_checkpoint is none", F, R"({"checkpoint":{"last_op_id":"5","write_checkpoint":null,"buckets":[]}})", P},
      {"numeric bucket name", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":7,"checksum":0}]}})", R},
      {"negative count", F, R"({"checkpoint":{"last_op_id":"5","buckets":[{"bucket":"b","checksum":0,"count":-3}]}})", R},
      {"checkpoint body is an array", F, R"({"checkpoint":[]})", R},
      // checkpoint_diff
      {"checkpoint_diff before any checkpoint", F, R"({"checkpoint_diff":{"last_op_id":"6","updated_buckets":[],"removed_buckets":[]}})", R},
      {"checkpoint_diff without removed_buckets", A, R"({"checkpoint_diff":{"last_op_id":"6","updated_buckets":[]}})", R},
      {"checkpoint_diff removing a number", A, R"({"checkpoint_diff":{"last_op_id":"6","updated_buckets":[],"removed_buckets":[1]}})", R},
      // data
      {"data before any checkpoint", F, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":\"{}\"}]}}", R},
      {"data for a bucket the checkpoint does not list", A, "{\"data\":{\"bucket\":\"other\",\"data\":[{" + kOp + ",\"data\":\"{}\"}]}}", R},
      {"numeric op_id", A, R"({"data":{"bucket":"b","data":[{"op_id":9,"op":"PUT","object_type":"Company","object_id":"c9","checksum":1,"data":"{}"}]}})", R},
      {"lower-case op", A, R"({"data":{"bucket":"b","data":[{"op_id":"9","op":"put","object_type":"Company","object_id":"c9","checksum":1,"data":"{}"}]}})", R},
      {"unknown op", A, R"({"data":{"bucket":"b","data":[{"op_id":"9","op":"UPSERT","object_type":"Company","object_id":"c9","checksum":1}]}})", R},
      {"object data instead of a string", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":{\"name\":\"x\"}}]}}", R},
      {"numeric data", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":5}]}}", R},
      {"PUT without object_id", A, R"({"data":{"bucket":"b","data":[{"op_id":"9","op":"PUT","object_type":"Company","checksum":1,"data":"{}"}]}})", R},
      {"numeric subkey", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"subkey\":3,\"data\":\"{}\"}]}}", R},
      {"op checksum 2^32", A, R"({"data":{"bucket":"b","data":[{"op_id":"9","op":"MOVE","checksum":4294967296}]}})", R},
      {"data list is an object", A, R"({"data":{"bucket":"b","data":{}}})", R},
      {"an op that is a string", A, R"({"data":{"bucket":"b","data":["PUT"]}})", R},
      {"bucket missing in data", A, R"({"data":{"data":[]}})", R},
      {"PUT with null data is accepted", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":null}]}}", P},
      {"MOVE needs no object", A, R"({"data":{"bucket":"b","data":[{"op_id":"9","op":"MOVE","checksum":7}]}})", P},
      {"paging fields of another type are not read", A, R"({"data":{"bucket":"b","has_more":"yes","after":1,"data":[]}})", P},
      {"a 3 MiB object id is stored, not shown", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{\"op_id\":\"9\",\"op\":\"PUT\",\"object_type\":\"Company\",\"object_id\":\"" + long_id + "\",\"checksum\":1,\"data\":\"{}\"}]}}", P},
      {"data that is not JSON inside the string is stored, not shown", A, "{\"data\":{\"bucket\":\"b\",\"data\":[{" + kOp + ",\"data\":\"{nope\"}]}}", P},
      // completes
      {"checkpoint_complete before any checkpoint", F, R"({"checkpoint_complete":{"last_op_id":"5"}})", R},
      {"numeric last_op_id in checkpoint_complete", A, R"({"checkpoint_complete":{"last_op_id":5}})", R},
      {"partial complete without priority", A, R"({"partial_checkpoint_complete":{"last_op_id":"5"}})", R},
      {"partial complete with priority -1", A, R"({"partial_checkpoint_complete":{"last_op_id":"5","priority":-1}})", R},
      {"partial complete before any checkpoint", F, R"({"partial_checkpoint_complete":{"last_op_id":"5","priority":0}})", R},
      // token_expires_in
      {"token_expires_in as text", A, R"({"token_expires_in":"60"})", R},
      {"token_expires_in with a fraction", A, R"({"token_expires_in":60.5})", R},
      {"token_expires_in far away", A, R"({"token_expires_in":3600})", P},
  };
}

// Starts from tables that already hold rows, so a bad line that deletes or overwrites something is
// noticed as well as one that adds something.
class MalformedLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows already on the device from an earlier applied checkpoint.
    base_ = {put(1, "Company", "c1", {{"name", "Кедр"}}), put(2, "Contact", "p1", {{"firstName", "Анна"}})};
    // The order matters: data is refused before a checkpoint has listed its bucket, and the
    // completing line is what makes the rows visible. The announced checksum is the sum over the
    // same ops. If this assertion fails, GoogleTest skips the test body.
    ASSERT_EQ(fixture_.feed_all({checkpoint(2, {{"b", sum(base_)}}), data_line("b", base_), complete(2)}).applied, true);
    ASSERT_EQ(fixture_.count("Company"), 1);
    // Taken after the apply, as the reference that each case is compared with.
    before_ = fixture_.signature();
  }

  SyncFixture fixture_;
  // Kept after SetUp because the checkpoint fed ahead of an after_checkpoint case needs the same
  // checksum again.
  std::vector<Op> base_;
  std::string before_;
};

// All cases run against one database, and the signature is compared after each of them, so a
// change is reported at the case that caused it. The checks in the loop that follow the fed line
// are EXPECTs, so one failing case does not hide the rest.
TEST_F(MalformedLines, EachIsRefusedOrIgnoredAsTheProtocolSaysAndTheVisibleTablesStayTheSame) {
  auto all = cases();
  // A floor, not the exact count: the loop would pass without testing anything if the table were
  // empty.
  ASSERT_GE(all.size(), 40u);
  for (const auto& c : all) {
    SCOPED_TRACE(c.why);
    // Has to forget the checkpoint of the previous case and of SetUp. Otherwise cases such as
    // "data before any checkpoint" would find one and not be refused.
    fixture_.engine().begin_iteration();
    if (c.context == Context::after_checkpoint) {
      // The same bucket with its current checksum, so nothing is dropped by the checkpoint itself.
      ASSERT_EQ(fixture_.feed(checkpoint(2, {{"b", sum(base_)}})).next, Next::proceed);
    }
    Step step = fixture_.feed(c.line);
    // A refusal is an ordinary Step that ends the iteration and asks for a retry. The error code
    // is checked too, so ending for some other reason does not pass.
    if (c.expect == Expect::refused) {
      EXPECT_EQ(step.next, Next::end_with_retry);
      EXPECT_EQ(step.error.code, "sync.protocol") << step.error.message;
    } else {
      EXPECT_EQ(step.next, Next::proceed) << step.error.message;
    }
    // Outside the branch on purpose: an accepted line may store ops, but without a completed
    // checkpoint they must not become visible.
    EXPECT_FALSE(step.applied);
    EXPECT_EQ(fixture_.signature(), before_);
  }
}

// Calls the parsing functions directly, without an engine or database, to check the exact values
// that the table above can only show as accepted or refused.
TEST(LineParser, ReadsChecksumsModulo2To32AndOpIdsOnlyAsDecimalText) {
  // The checksums are kept as text so the parser sees each spelling as written. Negative values
  // wrap by adding 2^32: -1 becomes 4294967295 and -2147483648 becomes 2147483648, which is
  // 0x80000000. The form 12.0 counts as the integer 12.
  struct {
    const char* checksum;
    std::uint32_t expected;
  } accepted[] = {{"0", 0}, {"-1", 0xffffffffu}, {"4294967295", 0xffffffffu}, {"-2147483648", 0x80000000u}, {"12.0", 12}};
  for (const auto& a : accepted) {
    auto line = parse_line(std::string(R"({"checkpoint":{"last_op_id":"1","buckets":[{"bucket":"b","checksum":)") + a.checksum + "}]}}");
    ASSERT_TRUE(line.ok()) << a.checksum;
    // std::get throws if the line was parsed as another kind, and at(0) throws if the bucket was
    // lost, so either mistake fails the test.
    EXPECT_EQ(std::get<Checkpoint>(line.value()).buckets.at(0).checksum.value, a.expected) << a.checksum;
  }
  // 2^63 - 1 is the largest id accepted; the list of bad texts below ends with the next number up.
  EXPECT_EQ(parse_op_id_text("9223372036854775807").value(), kMaxOpId);
  // A leading minus is part of the accepted form, while the table above has +5 refused.
  EXPECT_EQ(parse_op_id_text("-3").value(), -3);
  // Each text breaks the decimal form in its own way: no digits, an exponent, a hex prefix, a
  // trailing space, a doubled sign, and a value one past int64.
  for (const char* bad : {"", "1e3", "0x10", "1 ", "--1", "9223372036854775808"}) EXPECT_FALSE(parse_op_id_text(bad).ok()) << bad;
  // The hex text is padded to eight digits, whatever the value.
  EXPECT_EQ(Checksum{0xabcu}.hex(), "0x00000abc");
  // Addition wraps at 32 bits: 4294967295 + 2 is 4294967297, which leaves 1.
  EXPECT_EQ((Checksum{0xffffffffu} + Checksum{2}).value, 1u);
}

TEST(LineSplitter, GivesTheSameLinesWhateverTheChunksAndRefusesAnEndlessLine) {
  // 29 bytes holding an empty line, a line of only spaces and a carriage return, a CRLF ending,
  // and a last line without a newline.
  const std::string text = "{\"a\":1}\n\n  \r\n{\"b\":2}\r\n{\"c\":3}";
  auto split = [&](std::size_t piece) {
    LineSplitter splitter(1024);
    std::vector<std::string> lines;
    // Copies each line, because the view may point into a buffer that is gone once the callback
    // returns.
    auto cb = [&](std::string_view l) {
      lines.emplace_back(l);
      return true;
    };
    for (std::size_t at = 0; at < text.size(); at += piece) splitter.feed(std::string_view(text).substr(at, piece), cb);
    // Without this call {"c":3} would stay buffered, as no newline follows it.
    splitter.finish(cb);
    return lines;
  };
  // The carriage return stays on the second line: it matters only when deciding whether a line is
  // blank and is not trimmed. JSON treats it as whitespace.
  std::vector<std::string> expected = {"{\"a\":1}", "{\"b\":2}\r", "{\"c\":3}"};
  // 1000 exceeds the text, so whole lines are cut straight from the chunk, while 1 sends every
  // line through the buffer. With 7, the first chunk ends just before a newline and the second
  // begins with it.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) EXPECT_EQ(split(piece), expected) << piece;

  LineSplitter small(8);
  // Ten bytes without a newline exceed the limit of 8 while still being buffered. The callback
  // would return true, so the false can only come from the length, which too_long() then confirms.
  EXPECT_FALSE(small.feed("0123456789", [](std::string_view) { return true; }));
  EXPECT_TRUE(small.too_long());
}

}  // namespace
}  // namespace velmora::sync

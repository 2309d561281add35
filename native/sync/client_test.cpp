// The parts of the sync client that decide alone: what the page's credentials may be, which
// answers of the service carry a write checkpoint, and how far a retry delay spreads. The stream,
// the uploads and the page's conversation run against a real server in tests/sync.
#include <gtest/gtest.h>

#include <set>

#include "sync/client_thread.h"
#include "sync/sync_client.h"
#include "sync/upload_cycle.h"

namespace velmora::sync {
namespace {

// Each row goes through make_credentials(). A refused row is checked for its message as well as
// its code, so an endpoint refused for the token's reason, or the reverse, still fails.
TEST(Credentials, OnlyAnHttpEndpointAndATokenAHeaderCanCarryAreTaken) {
  struct Case {
    const char* why;
    std::string endpoint;
    std::string token;
    const char* endpoint_taken;  // null: refused
    const char* message = nullptr;
  };
  const char* kBadEndpoint = "the sync endpoint must be an http(s) URL";
  const char* kBadToken = "the sync token has characters a header cannot carry";
  const Case cases[] = {
      {"trailing slashes go", "https://sync.example/", "t0k", "https://sync.example"},
      {"all of them", "http://127.0.0.1:8080///", "t0k", "http://127.0.0.1:8080"},
      {"a path stays", "https://example.org/powersync", "t0k", "https://example.org/powersync"},
      {"another scheme", "ftp://sync.example", "t0k", nullptr, kBadEndpoint},
      {"no scheme", "sync.example", "t0k", nullptr, kBadEndpoint},
      {"empty", "", "t0k", nullptr, kBadEndpoint},
      {"only slashes", "///", "t0k", nullptr, kBadEndpoint},
      {"a space in the URL", "https://sync example", "t0k", nullptr, kBadEndpoint},
      {"a line break in the URL", "https://sync.example\r\nX: 1", "t0k", nullptr, kBadEndpoint},
      {"a URL beyond 2048 bytes", "https://" + std::string(2041, 'a'), "t0k", nullptr, kBadEndpoint},
      {"a URL of 2048 bytes", "https://" + std::string(2040, 'a'), "t0k", ""},
      {"no token: signed out", "https://sync.example", "", nullptr, "Not signed in"},
      {"a line break in the token would add a header", "https://sync.example", "t0k\r\nX-Evil: 1", nullptr, kBadToken},
      {"a space in the token", "https://sync.example", "t0k t0k", nullptr, kBadToken},
      {"DEL in the token", "https://sync.example", "t0k\x7f", nullptr, kBadToken},
      {"a token beyond 16384 bytes", "https://sync.example", std::string(16385, 'k'), nullptr, kBadToken},
      {"a token of 16384 bytes", "https://sync.example", std::string(16384, 'k'), "https://sync.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto made = make_credentials(c.endpoint, c.token);
    if (c.endpoint_taken) {
      // ASSERT leaves the whole test function, so value() is not read from a refusal and the rows
      // after a failing one do not run.
      ASSERT_TRUE(made) << made.error().message;
      // An endpoint_taken with no characters means the endpoint must come back exactly as given,
      // which spares the 2048-byte row from spelling it out twice.
      EXPECT_EQ(made.value().endpoint, *c.endpoint_taken ? std::string(c.endpoint_taken) : c.endpoint);
      EXPECT_EQ(made.value().token, c.token);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().code, "sync.credentials");
      // A row with a null endpoint_taken must also set message, because a null pointer cannot be
      // compared as text here.
      EXPECT_EQ(made.error().message, c.message);
    }
  }
}

// An answer counts only if it holds a whole number from 0 to kMaxOpId at data.write_checkpoint.
// Everything else must give no id, rather than a default or a partly read number such as 7 from
// "7a".
TEST(WriteCheckpointAnswer, TheIdIsReadFromDataWriteCheckpointAsTextOrNumberAndNothingElse) {
  struct Case {
    const char* why;
    const char* body;
    // Zero is a valid id, so a refusal has to be nullopt and cannot be written as 0.
    std::optional<OpId> id;
  };
  // The limit rows use 9223372036854775807, which is 2^63 - 1, and the number after it. That next
  // number still fits an unsigned 64-bit integer, so a parser that reads unsigned has to check the
  // range before it converts.
  const Case cases[] = {
      {"decimal text, as the service sends it", R"({"data":{"write_checkpoint":"42"}})", 42},
      {"an integer", R"({"data":{"write_checkpoint":42}})", 42},
      {"the largest op id", R"({"data":{"write_checkpoint":"9223372036854775807"}})", kMaxOpId},
      {"other fields beside it", R"({"data":{"write_checkpoint":"7","extra":[1]},"meta":{}})", 7},
      {"text beyond 64 bits", R"({"data":{"write_checkpoint":"9223372036854775808"}})", std::nullopt},
      {"an integer beyond 64 bits (it wrapped to a negative id)", R"({"data":{"write_checkpoint":9223372036854775808}})", std::nullopt},
      {"a negative integer", R"({"data":{"write_checkpoint":-1}})", std::nullopt},
      {"negative text", R"({"data":{"write_checkpoint":"-5"}})", std::nullopt},
      {"zero", R"({"data":{"write_checkpoint":0}})", 0},
      {"text that is not a number", R"({"data":{"write_checkpoint":"7a"}})", std::nullopt},
      {"empty text", R"({"data":{"write_checkpoint":""}})", std::nullopt},
      {"a fraction", R"({"data":{"write_checkpoint":4.5}})", std::nullopt},
      {"null", R"({"data":{"write_checkpoint":null}})", std::nullopt},
      {"missing", R"({"data":{}})", std::nullopt},
      {"outside data", R"({"write_checkpoint":"42"})", std::nullopt},
      {"data is not an object", R"({"data":"42"})", std::nullopt},
      {"an array", R"([{"data":{"write_checkpoint":"42"}}])", std::nullopt},
      {"not JSON (an error page)", "<html>502 Bad Gateway</html>", std::nullopt},
      {"cut short", R"({"data":{"write_checkpoint":"42")", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parse_write_checkpoint(c.body), c.id);
  }
}

// The factor lies between 0.9 and 1.1, so 5000 ms may become anything from 4500 to 5500.
TEST(RetryDelay, SpreadsWithinTenPercentEitherSideAndZeroStaysZero) {
  using std::chrono::milliseconds;
  // About 1000 whole millisecond values are possible, and 500 even draws hit some 390 of them.
  // Asking for more than 50 leaves chance no real part in the result, yet fails a constant or very
  // coarse spread.
  std::set<std::int64_t> seen;
  for (int i = 0; i < 500; ++i) {
    auto delay = jittered(milliseconds(5000)).count();
    ASSERT_GE(delay, 4500);
    ASSERT_LE(delay, 5500);
    seen.insert(delay);
  }
  // Clients that failed together must not come back together: the delays differ.
  EXPECT_GT(seen.size(), 50u);
  // Zero times any factor is zero, so one draw is enough here.
  EXPECT_EQ(jittered(milliseconds(0)).count(), 0);
}

}  // namespace
}  // namespace velmora::sync

/*
 * Runs a small dispatcher with two operations through refused and accepted messages. Each message
 * gets a fresh Captured, which counts the replies and keeps the last one, so a test can check both
 * that an answer came exactly once and what it said. The handlers reply before dispatch returns,
 * so no waiting is needed.
 */
#include "base/bridge.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora::bridge {
namespace {

// The reply closure holds a pointer to this object, so it must stay in place and outlive the
// dispatch call.
struct Captured {
  std::optional<Outcome> outcome;
  int calls = 0;
  Reply reply() {
    return [this](Outcome o) {
      ++calls;
      outcome = std::move(o);
    };
  }
};

// The limit of 1024 bytes is low enough for the 2000-character case to exceed it and high enough
// for the others.
Dispatcher make_dispatcher() {
  Dispatcher d("secret-token", 1024);
  d.add("path", "join", [](const Json& args, Reply reply) {
    auto segments = require(args, "segments", Json::value_t::array);
    reply(ok(segments.size()));
  });
  d.add("app", "later", [](const Json&, Reply reply) { reply(ok_null()); });
  return d;
}

// Pastes its parts in unescaped, so args must be JSON text already and the names must hold no
// quotes.
std::string envelope(const std::string& token, const std::string& facility, const std::string& op,
                     const std::string& args = "{}") {
  return R"({"token":")" + token + R"(","facility":")" + facility + R"(","op":")" + op +
         R"(","args":)" + args + "}";
}

TEST(BridgeEnvelope, EveryBadMessageIsAnsweredWithAnErrorNeverDropped) {
  struct Case {
    const char* why;
    std::string message;
    const char* error_contains;
  };
  // The wrong token differs from the right one only in its last letter and has the same length, so
  // it gets past the length check to the byte comparison; the shorter one stops at the length
  // check.
  const Case cases[] = {
      {"no token", R"({"facility":"path","op":"join","args":{"segments":[]}})", "refused"},
      {"wrong token", envelope("secret-tokeN", "path", "join", R"({"segments":[]})"), "refused"},
      {"token of another length", envelope("secret", "path", "join", R"({"segments":[]})"), "refused"},
      {"token is not a string", R"({"token":1,"facility":"path","op":"join"})", "refused"},
      {"unknown facility", envelope("secret-token", "shell", "exec"), "unknown operation shell.exec"},
      {"unknown operation", envelope("secret-token", "path", "remove"), "unknown operation path.remove"},
      {"not JSON", "{\"token\":", "malformed"},
      {"JSON that is not an object", "[1,2,3]", "malformed"},
      {"empty message", "", "malformed"},
      {"facility missing", R"({"token":"secret-token","op":"join"})", "malformed"},
      {"args not an object", envelope("secret-token", "path", "join", "[]"), "args must be an object"},
      {"argument of the wrong type", envelope("secret-token", "path", "join", R"({"segments":"a"})"),
       "argument 'segments' must be an array"},
      {"oversized", envelope("secret-token", "path", "join", R"({"x":")" + std::string(2000, 'a') + "\"}"),
       "too large"},
  };
  Dispatcher d = make_dispatcher();
  for (const auto& c : cases) {
    Captured captured;
    d.dispatch(c.message, captured.reply());
    // Has to be an ASSERT: without a reply the optional is empty, and the lines below dereference
    // it.
    ASSERT_EQ(captured.calls, 1) << c.why;
    EXPECT_FALSE(captured.outcome->ok) << c.why;
    EXPECT_NE(captured.outcome->text.find(c.error_contains), std::string::npos)
        << c.why << ": " << captured.outcome->text;
  }
}

TEST(BridgeEnvelope, AValidMessageReachesItsHandlerOnce) {
  Dispatcher d = make_dispatcher();
  Captured captured;
  d.dispatch(envelope("secret-token", "path", "join", R"({"segments":["a","b"]})"), captured.reply());
  ASSERT_EQ(captured.calls, 1);
  EXPECT_TRUE(captured.outcome->ok);
  // The handler replies with the number of segments, here two, written as JSON text.
  EXPECT_EQ(captured.outcome->text, "2");

  // The message has no args key at all, and the handler must still run.
  Captured no_args;
  d.dispatch(R"({"token":"secret-token","facility":"app","op":"later"})", no_args.reply());
  EXPECT_TRUE(no_args.outcome->ok);
  EXPECT_EQ(no_args.outcome->text, "null");
}

TEST(BridgeEnvelope, AReplyIsDataNeverScript) {
  // Result texts are JSON; a string holding quotes and a closing script tag stays a string.
  auto outcome = ok(Json("\"</script><script>alert(1)</script>"));
  // Parsing the reply must give back the very same string, which shows that the quote inside did
  // not end the literal early.
  Json back = Json::parse(outcome.text);
  EXPECT_EQ(back.get<std::string>(), "\"</script><script>alert(1)</script>");
}

}  // namespace
}  // namespace velmora::bridge

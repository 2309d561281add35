/*
 * Drives the vault facility as the page does, with JSON messages through a dispatcher, and checks
 * the reply texts and the thread they come from. send wraps the arguments in an envelope and
 * returns a future, call waits for it, and ok also demands success and parses the answer. A
 * restart is imitated by a second dispatcher with its own facility over the same directory. A
 * failed key derivation ends the process, so that case runs as a death test.
 */
#include "vault/vault_facility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "vault/test_support.h"

namespace velmora::vault {
namespace {

using bridge::Json;
using bridge::Outcome;
using testing::TemporaryDirectory;

constexpr const char* kToken = "test-token";

struct Answer {
  Outcome outcome;
  std::thread::id thread;
};

class VaultFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override { register_vault_facility(dispatcher_, dir_.path(), "velmora-crm-desktop-vault-salt"); }

  // Sends one message; the future is fulfilled by the reply, wherever it is called from.
  std::future<Answer> send(const std::string& op, Json args) {
    // A promise cannot be copied; the shared pointer makes the callback copyable and keeps the
    // promise alive after send has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Json envelope = {{"token", kToken}, {"facility", "vault"}, {"op", op}, {"args", std::move(args)}};
    dispatcher_.dispatch(envelope.dump(), [promise](Outcome outcome) {
      // The id is read inside the callback, so it names the thread that replied.
      promise->set_value(Answer{std::move(outcome), std::this_thread::get_id()});
    });
    return future;
  }
  Answer call(const std::string& op, Json args) {
    auto future = send(op, std::move(args));
    // The time limit turns a lost reply into a test failure instead of a hang.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << op << " never answered";
      return {};
    }
    return future.get();
  }
  Json ok(const std::string& op, Json args) {
    Answer answer = call(op, std::move(args));
    EXPECT_TRUE(answer.outcome.ok) << op << ": " << answer.outcome.text;
    return Json::parse(answer.outcome.text.empty() ? "null" : answer.outcome.text);
  }
  std::string path() const { return (dir_.path() / "velmora-vault.hold").string(); }

  // Declared before the dispatcher and so destroyed after it: the worker has stopped before the
  // directory object goes.
  TemporaryDirectory dir_;
  bridge::Dispatcher dispatcher_{kToken};
};

TEST_F(VaultFacilityTest, ThePagesSessionRoundTripAnswersEveryCallFromTheWorkerThread) {
  Answer initialized = call("initialize", {{"path", path()}, {"passphrase", "vlm-desktop-vault-key-01"}});
  ASSERT_TRUE(initialized.outcome.ok) << initialized.outcome.text;
  EXPECT_EQ(initialized.outcome.text, "null");
  // The main thread sent the message, so another id shows that the reply came from elsewhere.
  EXPECT_NE(initialized.thread, std::this_thread::get_id());

  Answer missing = call("loadClient", {{"path", path()}, {"client", "velmora"}});
  ASSERT_FALSE(missing.outcome.ok);
  // rfind starting at position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(missing.outcome.text.rfind("vault.no_client: ", 0), 0u) << missing.outcome.text;
  ok("createClient", {{"path", path()}, {"client", "velmora"}});

  // Sent without waiting: the worker keeps the page's order, so the read sees the write.
  auto saved = send("saveRecord", {{"path", path()}, {"client", "velmora"}, {"key", "velmora.desktop.token"},
                                   {"value", {0, 1, 127, 128, 255}}});
  auto read = send("getRecord", {{"path", path()}, {"client", "velmora"}, {"key", "velmora.desktop.token"}});
  EXPECT_EQ(saved.get().outcome.text, "null");
  // The values sit at the edges of signed and unsigned bytes; read as a signed byte, 128 would
  // come back as -128.
  EXPECT_EQ(read.get().outcome.text, "[0,1,127,128,255]");
  // Json() is null, the answer for a key that was not written.
  EXPECT_EQ(ok("getRecord", {{"path", path()}, {"client", "velmora"}, {"key", "velmora.desktop.user"}}), Json());
  ok("saveSnapshot", {{"path", path()}});
  EXPECT_TRUE(std::filesystem::exists(path()));

  // Another shell process: a dispatcher with its own facility reads the saved file.
  bridge::Dispatcher restarted(kToken);
  register_vault_facility(restarted, dir_.path(), "velmora-crm-desktop-vault-salt");
  // After the swap the helpers talk to the new facility. The old one lives on in `restarted` until
  // the test ends but gets no more messages, so what is read next comes from the file.
  std::swap(dispatcher_, restarted);
  ok("initialize", {{"path", path()}, {"passphrase", "vlm-desktop-vault-key-01"}});
  ok("loadClient", {{"path", path()}, {"client", "velmora"}});
  // The first removal returns the stored bytes and the second null, so removing an absent record
  // is not an error.
  EXPECT_EQ(ok("removeRecord", {{"path", path()}, {"client", "velmora"}, {"key", "velmora.desktop.token"}}),
            Json({0, 1, 127, 128, 255}));
  EXPECT_EQ(ok("removeRecord", {{"path", path()}, {"client", "velmora"}, {"key", "velmora.desktop.token"}}), Json());
}

TEST_F(VaultFacilityTest, MalformedArgumentsAreAnsweredWithAnErrorNeverDropped) {
  ok("initialize", {{"path", path()}, {"passphrase", "vlm-desktop-vault-key-01"}});
  ok("createClient", {{"path", path()}, {"client", "velmora"}});
  // Complete for getRecord but without the value that saveRecord needs, so it serves as the "value
  // missing" case unchanged.
  const Json base = {{"path", path()}, {"client", "velmora"}, {"key", "k"}};
  // Changes one argument in a copy of base, so a case differs from a valid call in that argument
  // alone.
  auto with = [&](const char* name, Json value) {
    Json args = base;
    args[name] = std::move(value);
    return args;
  };
  struct Case {
    const char* why;
    std::string op;
    Json args;
    const char* error_starts;
  };
  // The expected prefixes tell two checks apart: a value that is no array fails the type check,
  // while [1, 256] passes it and fails at its second element with the longer "array of byte" text.
  const Case cases[] = {
      {"value missing", "saveRecord", base, "vault.saveRecord: argument 'value' must be an array"},
      {"value is text", "saveRecord", with("value", "abc"), "vault.saveRecord: argument 'value' must be an array"},
      {"byte above 255", "saveRecord", with("value", {1, 256}), "vault.saveRecord: argument 'value' must be an array of byte"},
      {"negative byte", "saveRecord", with("value", {-1}), "vault.saveRecord: argument 'value' must be an array of byte"},
      {"fractional byte", "saveRecord", with("value", {1.5}), "vault.saveRecord: argument 'value' must be an array of byte"},
      {"byte as text", "saveRecord", with("value", {"1"}), "vault.saveRecord: argument 'value' must be an array of byte"},
      {"a lifetime", "saveRecord", with("value", {1}), "vault.unsupported: "},
      {"path missing", "getRecord", {{"client", "velmora"}, {"key", "k"}}, "vault.getRecord: argument 'path'"},
      {"key not text", "removeRecord", with("key", 5), "vault.removeRecord: argument 'key' must be a string"},
      {"pass phrase missing", "initialize", {{"path", path()}}, "vault.initialize: argument 'passphrase'"},
      {"path outside the data directory", "initialize", {{"path", "/tmp/velmora-vault.hold"}, {"passphrase", "x"}},
       "vault.path_refused: "},
  };
  // Copied by value because the lifetime case still has to edit its arguments.
  for (auto c : cases) {
    // `with` sets a single argument, and this case needs a valid value as well as a lifetime.
    if (std::string_view(c.why) == "a lifetime") c.args["lifetime"] = 60000;
    Answer answer = call(c.op, c.args);
    EXPECT_FALSE(answer.outcome.ok) << c.why;
    EXPECT_EQ(answer.outcome.text.rfind(c.error_starts, 0), 0u) << c.why << ": " << answer.outcome.text;
  }
  // None of the refused writes reached the store.
  EXPECT_EQ(ok("getRecord", base), Json());
}

TEST_F(VaultFacilityTest, AnotherPassPhraseIsRefusedWithTheWrongKeyError) {
  ok("initialize", {{"path", path()}, {"passphrase", "vlm-desktop-vault-key-01"}});
  // Without a saved file the new facility would start an empty snapshot and accept any pass
  // phrase.
  ok("saveSnapshot", {{"path", path()}});
  bridge::Dispatcher restarted(kToken);
  register_vault_facility(restarted, dir_.path(), "velmora-crm-desktop-vault-salt");
  std::swap(dispatcher_, restarted);
  // Nothing is open in the new facility, so the refusal comes from decoding the file, not from
  // comparing with a key in memory.
  Answer answer = call("initialize", {{"path", path()}, {"passphrase", "vlm-desktop-vault-key-02"}});
  ASSERT_FALSE(answer.outcome.ok);
  EXPECT_EQ(answer.outcome.text.rfind("vault.wrong_key: ", 0), 0u) << answer.outcome.text;
}

// A non-zero result tells libargon2 that the allocation failed, which makes the derivation fail.
int refuse_allocation(std::uint8_t** memory, std::size_t) {
  *memory = nullptr;
  return -1;
}
// Has nothing to free, since refuse_allocation hands out no memory.
void release_nothing(std::uint8_t*, std::size_t) {}

// Sends initialise through a facility whose libargon2 allocator always fails, and waits.
void initialize_with_failing_allocator(const std::filesystem::path& dir) {
  bridge::Dispatcher dispatcher(kToken);
  register_vault_facility(dispatcher, VaultOptions{dir, "salt-salt", nullptr, {refuse_allocation, release_nothing}});
  Json envelope = {{"token", kToken},
                   {"facility", "vault"},
                   {"op", "initialize"},
                   {"args", {{"path", (dir / "v.hold").string()}, {"passphrase", "p"}}}};
  std::promise<void> answered;
  // The process is expected to stop before any reply. The wait below keeps this thread here until
  // the worker gets that far; if it returned, the death test would fail.
  dispatcher.dispatch(envelope.dump(), [&](Outcome) { answered.set_value(); });
  answered.get_future().wait_for(std::chrono::seconds(30));
}

TEST(VaultFacilityDeathTest, AFailedKeyDerivationOnTheWorkerStopsTheProcess) {
  // The "threadsafe" style runs the test binary afresh for the child process instead of only
  // forking, which matters because this code starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TemporaryDirectory dir;
  // The text is matched against the child's stderr, so the message must be written out before the
  // abort.
  EXPECT_DEATH(initialize_with_failing_allocator(dir.path()), "vault: не удалось захешировать пароль");
}

}  // namespace
}  // namespace velmora::vault

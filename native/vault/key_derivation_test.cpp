/*
 * Checks derive_key against a second Argon2id implementation, against a fixed key value, and on
 * the path where memory runs out. The expected bytes come from the argon2 command-line tool, which
 * must be on the PATH. Failure is forced through the allocator hook, first on derive_key alone and
 * then through Vault::initialize, where it ends the process.
 */
#include "vault/key_derivation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "vault/test_support.h"
#include "vault/vault.h"

namespace velmora::vault {
namespace {

using testing::key_hex;
using testing::TemporaryDirectory;

// Runs Debian's argon2 tool (an independent implementation of the same derivation) and
// returns its raw output in hex. The pass phrase goes through a file, so no shell quoting
// touches its bytes.
std::string argon2_tool(const std::string& passphrase, const std::string& salt) {
  TemporaryDirectory dir;
  const auto input = dir.path() / "passphrase";
  testing::write_bytes(input, std::vector<std::uint8_t>(passphrase.begin(), passphrase.end()));
  // These options must mirror KeyDerivationParameters: -v 13 is hexadecimal 0x13, -k counts KiB,
  // and -r prints bare hex. The salt and the path stand inside single quotes, so neither may
  // contain one.
  const std::string command = "argon2 '" + salt + "' -id -v 13 -k 10000 -t 10 -p 2 -l 32 -r < '" +
                              input.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::array<char, 256> buffer{};
  std::string output;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = ::pclose(pipe);
  // Errors come back as text, which can never equal 64 hex digits, so the caller's comparison
  // fails and prints the reason.
  if (status != 0) return "argon2 exited with " + std::to_string(status) + ": " + output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

TEST(KeyDerivation, GivesTheSame32BytesAsTheIndependentArgon2Tool) {
  struct Case {
    const char* why;
    std::string passphrase;
    std::string salt;
  };
  const Case cases[] = {
      {"the build's pass phrase and salt", VELMORA_VAULT_PASSPHRASE, VELMORA_VAULT_SALT},
      {"another pass phrase", "vlm-desktop-vault-key-02", VELMORA_VAULT_SALT},
      {"another salt", VELMORA_VAULT_PASSPHRASE, "velmora-crm-desktop-vault-salu"},
      {"pass phrase bytes beyond ASCII", "пароль хранилища №1", VELMORA_VAULT_SALT},
      {"one-byte pass phrase, shortest salt the tool takes", "x", "8bytes!!"},
  };
  for (const auto& c : cases) {
    auto key = derive_key(c.passphrase, c.salt);
    ASSERT_TRUE(key) << c.why << ": " << key.error().text();
    EXPECT_EQ(key_hex(key.value()), argon2_tool(c.passphrase, c.salt)) << c.why;
  }
}

TEST(KeyDerivation, TheShippedPassPhraseAndSaltStillGiveTheKeyOfExistingVaultFiles) {
  // Changing the pass phrase, the salt or any parameter makes every existing vault file
  // unreadable. This value was computed with the argon2 tool from the shipped defaults.
  ASSERT_STREQ(VELMORA_VAULT_PASSPHRASE, "vlm-desktop-vault-key-01");
  // With other build settings the test stops here, naming the changed input instead of showing two
  // unlike hex strings.
  ASSERT_STREQ(VELMORA_VAULT_SALT, "velmora-crm-desktop-vault-salt");
  auto key = derive_key(VELMORA_VAULT_PASSPHRASE, VELMORA_VAULT_SALT);
  ASSERT_TRUE(key);
  EXPECT_EQ(key_hex(key.value()), "fbe9c29b1f8eed302305a56385a98750c7b559f1953b664e718e520c47f49f21");
}

// Refuses in both ways the hook has, a null block and a nonzero result.
int refuse_allocation(std::uint8_t** memory, std::size_t) {
  *memory = nullptr;
  return -1;
}
// refuse_allocation hands out no block, so there is nothing to free.
void release_nothing(std::uint8_t*, std::size_t) {}

TEST(KeyDerivation, ReportsExhaustedMemoryFromLibargon2AsAnError) {
  auto key = derive_key("pass phrase", "some salt value", {refuse_allocation, release_nothing});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().code, "vault.kdf_failed");
  EXPECT_NE(key.error().message.find("Memory allocation error"), std::string::npos) << key.error().message;
}

TEST(KeyDerivationDeathTest, AFailedDerivationStopsTheProcessWithTheVaultMessage) {
  // The threadsafe style runs the test binary again for the child, which goes through this test
  // from its start and builds its own directory and options.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TemporaryDirectory dir;
  VaultOptions options{dir.path(), "some salt value", nullptr, {refuse_allocation, release_nothing}};
  EXPECT_DEATH(
      {
        Vault vault(options);
        (void)vault.initialize((dir.path() / "velmora-vault.hold").string(), "pass phrase");
      },
      "vault: не удалось захешировать пароль");
}

}  // namespace
}  // namespace velmora::vault

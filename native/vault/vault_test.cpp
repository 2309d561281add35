/*
 * Tests the Vault directly, without the bridge, on real files in a temporary directory. A restart
 * is imitated by a new Vault over the same directory: it shares no memory with the earlier one, so
 * what it returns must have come from the snapshot file. make_snapshot and read_after_restart are
 * the writing and reading halves of that pattern. Two substitutes are passed in through
 * VaultOptions: an Argon2 allocator that counts derivations, and file operations that fail at a
 * chosen step or write in small pieces.
 */
#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "vault/test_support.h"

namespace velmora::vault {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::secure;
using testing::TemporaryDirectory;

// The fixture's helpers use the same pass phrase and salt, so a snapshot made by one can be opened
// by another.
constexpr const char* kPassphrase = "vlm-desktop-vault-key-01";
constexpr const char* kSalt = "velmora-crm-desktop-vault-salt";
constexpr const char* kClient = "velmora";

class VaultTest : public ::testing::Test {
 protected:
  std::string snapshot_path() const { return (dir_.path() / "velmora-vault.hold").string(); }
  // The defaults give an ordinary vault; a test passes `files` to disturb saving, or another salt
  // to get another key.
  VaultOptions options(std::shared_ptr<FileOperations> files = nullptr, std::string salt = kSalt) const {
    return VaultOptions{dir_.path(), std::move(salt), std::move(files), {}};
  }
  // A snapshot on disk holding `records` in the client "velmora".
  void make_snapshot(std::initializer_list<std::pair<const char*, SecureBytes>> records) {
    // Removed first so that initialize starts empty. With an older snapshot in place,
    // create_client below would fail because the client is already there, as on the second turn of
    // a loop that calls this helper.
    fs::remove(snapshot_path());
    Vault vault(options());
    ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
    ASSERT_TRUE(vault.create_client(snapshot_path(), kClient));
    for (const auto& [key, value] : records) ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, key, value));
    ASSERT_TRUE(vault.save_snapshot(snapshot_path()));
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::optional<SecureBytes> read_after_restart(const char* key) {
    Vault vault(options());
    auto opened = vault.initialize(snapshot_path(), kPassphrase);
    EXPECT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(vault.load_client(snapshot_path(), kClient));
    auto record = vault.get_record(snapshot_path(), kClient, key);
    EXPECT_TRUE(record);
    // nullopt stands for an absent record and for a failed read alike; the failed read has already
    // been reported by the line above.
    return record ? record.value() : std::nullopt;
  }
  // Gives bare file names, so a test can compare the whole directory with a short list and notice
  // leftover temporary files.
  std::vector<fs::path> directory_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(dir_.path())) entries.push_back(entry.path().filename());
    return entries;
  }

  TemporaryDirectory dir_;
};

TEST_F(VaultTest, AFreshMachineStartsEmptyAndWritesNoFileUntilTheFirstSave) {
  Vault vault(options());
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  // Opening a path without a file succeeds in memory and must leave the disk alone.
  EXPECT_FALSE(fs::exists(snapshot_path()));
  auto loaded = vault.load_client(snapshot_path(), kClient);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "vault.no_client");
  ASSERT_TRUE(vault.create_client(snapshot_path(), kClient));
  EXPECT_EQ(vault.create_client(snapshot_path(), kClient).error().code, "vault.client_exists");
  auto absent = vault.get_record(snapshot_path(), kClient, "velmora.desktop.token");
  // Two separate checks: the call itself succeeds, and the optional inside it is empty.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent.value());
  // Creating a client and looking up a record have not written anything either.
  EXPECT_FALSE(fs::exists(snapshot_path()));

  ASSERT_TRUE(vault.save_snapshot(snapshot_path()));
  struct stat info {};
  ASSERT_EQ(::stat(snapshot_path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and keeps the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The client exists after a restart even though it holds no records.
  Vault restarted(options());
  ASSERT_TRUE(restarted.initialize(snapshot_path(), kPassphrase));
  EXPECT_TRUE(restarted.load_client(snapshot_path(), kClient));
}

TEST_F(VaultTest, RecordsSurviveSaveAndRestartByteForByteAndRemovedOnesStayGone) {
  SecureBytes every_byte;
  // Counts down, so the value begins with 255 and ends with 0, and a zero byte must not be taken
  // for the end of the data. The counter is an int because an unsigned byte is never below 0 and
  // the loop would not end.
  for (int b = 255; b >= 0; --b) every_byte.push_back(static_cast<std::uint8_t>(b));
  // The values cover multi-byte UTF-8, quotes inside JSON, the full byte range and a length of
  // zero.
  make_snapshot({{"velmora.desktop.token", secure("eyJhbGciOi.токен.x")},
                 {"velmora.desktop.user", secure(R"({"id":"u1","organizationName":"ООО «Ромашка»"})")},
                 {"binary", every_byte},
                 {"empty", SecureBytes{}}});
  EXPECT_EQ(read_after_restart("velmora.desktop.token"), secure("eyJhbGciOi.токен.x"));
  EXPECT_EQ(read_after_restart("velmora.desktop.user"), secure(R"({"id":"u1","organizationName":"ООО «Ромашка»"})"));
  EXPECT_EQ(read_after_restart("binary"), every_byte);
  // Compares an optional with a value, so it passes only if the record is present and empty; a
  // missing record would be nullopt and fail.
  EXPECT_EQ(read_after_restart("empty"), SecureBytes{});

  {
    // The inner scope ends this vault before the file is read again.
    Vault vault(options());
    ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
    auto removed = vault.remove_record(snapshot_path(), kClient, "velmora.desktop.token");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed.value(), secure("eyJhbGciOi.токен.x"));
    // Removing the same key twice succeeds both times, but the second result carries no value.
    auto again = vault.remove_record(snapshot_path(), kClient, "velmora.desktop.token");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());
    // The new value has 8 bytes where the old one had 256, so leftovers of the longer value would
    // show in the comparison below.
    ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, "binary", secure("replaced")));
    ASSERT_TRUE(vault.save_snapshot(snapshot_path()));
  }
  // read_after_restart also expects the client to load, so nullopt here means that the record
  // alone is gone.
  EXPECT_EQ(read_after_restart("velmora.desktop.token"), std::nullopt);
  EXPECT_EQ(read_after_restart("binary"), secure("replaced"));
  // A record that was neither changed nor removed is carried through the second save.
  EXPECT_EQ(read_after_restart("velmora.desktop.user"), secure(R"({"id":"u1","organizationName":"ООО «Ромашка»"})"));
}

TEST_F(VaultTest, ASnapshotMadeWithAnotherPassPhraseOrSaltIsRefusedAndLeftAlone) {
  make_snapshot({{"velmora.desktop.token", secure("t")}});
  // Kept to show at the end that the refused attempts did not change a single byte.
  const auto before = file_bytes(snapshot_path());
  struct Case {
    const char* why;
    std::string passphrase, salt;
  };
  // Each case changes one input of the key derivation and keeps the other right. The salts differ
  // only in the case of their last letter.
  for (const Case& c : {Case{"another pass phrase", "vlm-desktop-vault-key-02", kSalt},
                        Case{"another salt", kPassphrase, "velmora-crm-desktop-vault-salT"}}) {
    Vault vault(options(nullptr, c.salt));
    auto opened = vault.initialize(snapshot_path(), c.passphrase);
    ASSERT_FALSE(opened) << c.why;
    EXPECT_EQ(opened.error().code, "vault.wrong_key") << c.why;
    // Nothing is open afterwards, so nothing can be written over the file by mistake.
    EXPECT_EQ(vault.load_client(snapshot_path(), kClient).error().code, "vault.not_open") << c.why;
    // A failed initialize adds no entry, so the save stops at the lookup, before anything is
    // encoded or written.
    EXPECT_EQ(vault.save_snapshot(snapshot_path()).error().code, "vault.not_open") << c.why;
  }
  EXPECT_EQ(file_bytes(snapshot_path()), before);
}

TEST_F(VaultTest, InitialisingAnOpenSnapshotAgainKeepsWhatIsInMemoryButRefusesAnotherKey) {
  Vault vault(options());
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  ASSERT_TRUE(vault.create_client(snapshot_path(), kClient));
  // This record is not saved, and there is no file at the path. If the second initialize loaded
  // from disk, it would start empty and the record would be gone.
  ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, "k", secure("unsaved")));
  // A reloaded page initialises again; the shell process and its unsaved records are still there.
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  EXPECT_EQ(vault.get_record(snapshot_path(), kClient, "k").value(), secure("unsaved"));
  // The snapshot is already open, so this refusal comes from comparing keys in memory, not from
  // decoding a file.
  auto other = vault.initialize(snapshot_path(), "vlm-desktop-vault-key-02");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "vault.wrong_key");
  // The refused call must leave the open session as it was.
  EXPECT_EQ(vault.get_record(snapshot_path(), kClient, "k").value(), secure("unsaved"));
}

// Counts Argon2 runs through libargon2's allocator hook (one allocation per derivation).
int derivations = 0;
// Follows libargon2's allocator contract: the block is handed back through `memory`, and the
// result is 0 on success.
int counting_allocate(std::uint8_t** memory, std::size_t bytes) {
  ++derivations;
  *memory = static_cast<std::uint8_t*>(std::malloc(bytes));
  return *memory ? 0 : -22;  // ARGON2_MEMORY_ALLOCATION_ERROR
}
// Pairs with the malloc in counting_allocate.
void counting_release(std::uint8_t* memory, std::size_t) { std::free(memory); }

TEST_F(VaultTest, APreparedKeyServesOneInitialiseWithTheSamePassPhraseOnly) {
  make_snapshot({{"velmora.desktop.token", secure("t")}});
  // Builds fresh options with the counting hook. make_snapshot uses plain options, so its own
  // derivation is not counted.
  auto counted = [&] {
    VaultOptions counting = options();
    counting.argon_allocator = {counting_allocate, counting_release};
    return counting;
  };
  struct Case {
    const char* why;
    const char* prepared;
    const char* given;
    const char* code;  // null: opens
    // The total expected from prepare_key and initialize together.
    int derivations;
  };
  // prepare_key accounts for one derivation in each case. With equal pass phrases initialize takes
  // the kept key and the total stays 1; otherwise it derives again and the total is 2. The last
  // case gives the first 17 of 24 characters, so a comparison limited to the shorter length would
  // wrongly accept it.
  for (const Case& c : {
           Case{"the same pass phrase: no second derivation", kPassphrase, kPassphrase, nullptr, 1},
           Case{"another pass phrase prepared: derived anew", "vlm-desktop-vault-key-02", kPassphrase, nullptr, 2},
           Case{"a wrong pass phrase given: still refused", kPassphrase, "vlm-desktop-vault-key-02", "vault.wrong_key", 2},
           Case{"a prefix of the prepared one: derived anew", kPassphrase, "vlm-desktop-vault", "vault.wrong_key", 2},
       }) {
    // Reset for each case, so the counts do not add up across cases.
    derivations = 0;
    // A new vault has nothing open, so the given pass phrase is tested against the file.
    Vault vault(counted());
    vault.prepare_key(c.prepared);
    auto opened = vault.initialize(snapshot_path(), c.given);
    // For a refused case only the code is checked, since no snapshot is open to read from.
    if (c.code) {
      ASSERT_FALSE(opened) << c.why;
      EXPECT_EQ(opened.error().code, c.code) << c.why;
    } else {
      ASSERT_TRUE(opened) << c.why << ": " << opened.error().text();
      ASSERT_TRUE(vault.load_client(snapshot_path(), kClient)) << c.why;
      // Reading the record shows that the prepared key really decrypts the file, not merely that a
      // derivation was saved.
      EXPECT_EQ(vault.get_record(snapshot_path(), kClient, "velmora.desktop.token").value(), secure("t")) << c.why;
    }
    EXPECT_EQ(derivations, c.derivations) << c.why;
  }
  // The key serves one initialise: the next one derives again.
  derivations = 0;
  Vault vault(counted());
  vault.prepare_key(kPassphrase);
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  // One derivation in prepare_key, none in the first initialize, one in the second. The second
  // needs a key although the snapshot is open, because it must compare it with the one in use.
  EXPECT_EQ(derivations, 2);
}

TEST_F(VaultTest, UnreadableAndForeignFilesAreRefusedWithTheirOwnCodes) {
  struct Case {
    const char* why;
    std::vector<std::uint8_t> bytes;
    const char* code;
  };
  // An empty file is too short to be a snapshot, while the other has content that is not one; the
  // two have separate codes.
  const Case cases[] = {
      {"empty file", {}, "vault.truncated"},
      {"some other file", {'{', '}', '\n'}, "vault.not_a_snapshot"},
  };
  for (const auto& c : cases) {
    // Replaces the file from the previous case, and the new vault below starts without an open
    // entry.
    testing::write_bytes(snapshot_path(), c.bytes);
    Vault vault(options());
    auto opened = vault.initialize(snapshot_path(), kPassphrase);
    ASSERT_FALSE(opened) << c.why;
    EXPECT_EQ(opened.error().code, c.code) << c.why;
  }
  fs::remove(snapshot_path());
  // A directory now stands where the file should be. Its path still resolves to a name inside the
  // data directory, so it is the read that fails, not the path check.
  fs::create_directory(snapshot_path());
  Vault vault(options());
  EXPECT_EQ(vault.initialize(snapshot_path(), kPassphrase).error().code, "vault.unreadable");
}

TEST_F(VaultTest, OnlyPathsInsideTheDataDirectoryAreAccepted) {
  // A second directory that really exists, so the links below can point somewhere outside.
  TemporaryDirectory outside;
  fs::create_directory(dir_.path() / "sub");
  // The two links test different checks. "escape" leads to an existing directory, so resolving
  // follows it and the result lies outside. The target of "linked.hold" does not exist, so that
  // link is caught by the walk over the components.
  fs::create_symlink(outside.path(), dir_.path() / "escape");
  fs::create_symlink(outside.path() / "velmora-vault.hold", dir_.path() / "linked.hold");
  const std::string d = dir_.path().string();
  struct Case {
    std::string path;
    bool accepted;
    const char* why;
  };
  // The "-other" case would pass a plain text prefix test and is refused only because components
  // are compared. The last case gives the literal's length, 4, because a string made from the
  // literal alone would end at the NUL and hold just "/a".
  const Case cases[] = {
      {d + "/velmora-vault.hold", true, "the file the page uses"},
      {d + "//./velmora-vault.hold", true, "the same file spelt loosely"},
      {d + "/sub/velmora-vault.hold", true, "a subdirectory"},
      {d + "/sub/../velmora-vault.hold", true, "a detour that stays inside"},
      {"", false, "empty"},
      {"velmora-vault.hold", false, "relative"},
      {d, false, "the data directory itself"},
      {d + "/", false, "the data directory with a slash"},
      {d + "/../velmora-vault.hold", false, "a parent directory"},
      {d + "-other/velmora-vault.hold", false, "a sibling whose name starts the same"},
      {outside.path().string() + "/velmora-vault.hold", false, "another directory"},
      {d + "/escape/velmora-vault.hold", false, "a symbolic link to a directory outside"},
      {d + "/linked.hold", false, "a symbolic link to a file outside"},
      {"/etc/passwd", false, "a system file"},
      {d + std::string("/a\0b", 4), false, "an embedded NUL"},
  };
  Vault vault(options());
  for (const auto& c : cases) {
    auto resolved = vault.resolve_snapshot_path(c.path);
    EXPECT_EQ(static_cast<bool>(resolved), c.accepted) << c.why << ": " << c.path;
    // The second condition avoids asking a successful result for its error when the expectation
    // above has already failed.
    if (!c.accepted && !resolved) {
      EXPECT_EQ(resolved.error().code, "vault.path_refused") << c.why;
      // Refused for initialise as well, before the key is derived.
      EXPECT_EQ(vault.initialize(c.path, kPassphrase).error().code, "vault.path_refused") << c.why;
    }
  }
  // The links pointed here, so an empty directory shows that no refused call created anything
  // through them.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(VaultTest, OperationsOnASnapshotThatIsNotOpenFail) {
  Vault vault(options());
  // The path is valid but was not initialised, so these calls stop at the lookup of the open
  // snapshot and do not get as far as the client.
  EXPECT_EQ(vault.load_client(snapshot_path(), kClient).error().code, "vault.not_open");
  EXPECT_EQ(vault.create_client(snapshot_path(), kClient).error().code, "vault.not_open");
  EXPECT_EQ(vault.get_record(snapshot_path(), kClient, "k").error().code, "vault.not_open");
  EXPECT_EQ(vault.save_record(snapshot_path(), kClient, "k", secure("v")).error().code, "vault.not_open");
  EXPECT_EQ(vault.remove_record(snapshot_path(), kClient, "k").error().code, "vault.not_open");
  EXPECT_EQ(vault.save_snapshot(snapshot_path()).error().code, "vault.not_open");
  // With the snapshot open, the same kinds of call get one step further and now fail on the client
  // name instead.
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  EXPECT_EQ(vault.get_record(snapshot_path(), "unknown", "k").error().code, "vault.no_client");
  // Saving a record does not create its client; create_client has to come first.
  EXPECT_EQ(vault.save_record(snapshot_path(), "unknown", "k", secure("v")).error().code, "vault.no_client");
  EXPECT_EQ(vault.remove_record(snapshot_path(), "unknown", "k").error().code, "vault.no_client");
}

// File operations that fail at one chosen step, after the real operation where that leaves a
// realistic mess behind (a half-written temporary file).
class FailingFiles : public FileOperations {
 public:
  // Empty means that no step fails: an empty optional equals no step, so the overrides pass
  // through. The vault shares this object, so a test can switch a failure on or off between calls.
  std::optional<FileStep> fail_at;
  // Returned by the failing steps other than write, which reports a full disk instead.
  int error = EIO;
  std::size_t max_write = SIZE_MAX;  // > 0: accept at most this many bytes per write

  int open_temporary(const fs::path& directory, const std::string& prefix, int& fd, fs::path& created) override {
    // Fails before the real call, so no temporary file is created in this case.
    if (fail_at == FileStep::open) return error;
    return FileOperations::open_temporary(directory, prefix, fd, created);
  }
  int write(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written) override {
    // Lets one write through and fails the next. Asked for 100 bytes, the first call passes on 50
    // and the second returns ENOSPC, which leaves a half-written file. The count goes up only
    // while write is the failing step, since && stops earlier otherwise.
    if (fail_at == FileStep::write && writes_++ > 0) return ENOSPC;
    return FileOperations::write(fd, data, fail_at == FileStep::write ? size / 2 : std::min(size, max_write), written);
  }
  int fsync(int fd) override { return fail_at == FileStep::fsync ? error : FileOperations::fsync(fd); }
  int close(int fd) override {
    // The descriptor is really closed before the error is reported, so the test leaks none.
    int result = FileOperations::close(fd);
    return fail_at == FileStep::close ? error : result;
  }
  int rename(const fs::path& from, const fs::path& to) override {
    // The real rename is skipped, so the complete temporary file is still there for the writer to
    // remove.
    return fail_at == FileStep::rename ? error : FileOperations::rename(from, to);
  }
  int fsync_directory(const fs::path& directory) override {
    return fail_at == FileStep::fsync_directory ? error : FileOperations::fsync_directory(directory);
  }

 private:
  int writes_ = 0;
};

TEST_F(VaultTest, ASaveThatFailsAtAnyStepLeavesTheOldFileAndTheSessionUsable) {
  // fsync_directory is left out because by then the new file has replaced the old one; the next
  // test covers it.
  for (FileStep step : {FileStep::open, FileStep::write, FileStep::fsync, FileStep::close, FileStep::rename}) {
    SCOPED_TRACE(step_name(step));
    // Each step starts from the old token, since the previous turn ended by saving the new one.
    make_snapshot({{"velmora.desktop.token", secure("old token")}});
    const auto before = file_bytes(snapshot_path());
    auto files = std::make_shared<FailingFiles>();
    Vault vault(options(files));
    ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
    ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, "velmora.desktop.token", secure("new token")));

    // Switched on only now, so opening the snapshot is not affected and the failure falls in the
    // save.
    files->fail_at = step;
    auto saved = vault.save_snapshot(snapshot_path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "vault.save_failed");
    // The message names the step, which shows that the save failed at the intended place and not
    // earlier.
    EXPECT_NE(saved.error().message.find(std::string(step_name(step)) + " failed"), std::string::npos)
        << saved.error().message;
    EXPECT_EQ(file_bytes(snapshot_path()), before);
    // The snapshot must be the only entry, so a temporary file under any name would be noticed.
    EXPECT_EQ(directory_entries(), std::vector<fs::path>{"velmora-vault.hold"}) << "a temporary file was left";

    // Memory still holds the new session, and the next save that works writes it.
    EXPECT_EQ(vault.get_record(snapshot_path(), kClient, "velmora.desktop.token").value(), secure("new token"));
    // The same vault and the same file operations carry on, so the second save shows recovery
    // without reopening.
    files->fail_at.reset();
    ASSERT_TRUE(vault.save_snapshot(snapshot_path()));
    EXPECT_EQ(read_after_restart("velmora.desktop.token"), secure("new token"));
  }
}

TEST_F(VaultTest, AFailedDirectorySyncIsReportedAlthoughTheNewFileIsInPlace) {
  make_snapshot({{"velmora.desktop.token", secure("old token")}});
  auto files = std::make_shared<FailingFiles>();
  Vault vault(options(files));
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, "velmora.desktop.token", secure("new token")));
  files->fail_at = FileStep::fsync_directory;
  auto saved = vault.save_snapshot(snapshot_path());
  // An error here does not mean that the old file is still there: the rename has been done, and
  // only the directory sync failed.
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("may not survive a power loss"), std::string::npos) << saved.error().message;
  // The restarted vault finds the new token, so the replacement took place despite the reported
  // error.
  EXPECT_EQ(read_after_restart("velmora.desktop.token"), secure("new token"));
}

TEST_F(VaultTest, ShortWritesStillProduceTheWholeFile) {
  auto files = std::make_shared<FailingFiles>();
  // Each call accepts at most 7 bytes, so the writer has to continue from where the last one
  // stopped: 20 bytes would take three calls, of 7, 7 and 6.
  files->max_write = 7;
  Vault vault(options(files));
  ASSERT_TRUE(vault.initialize(snapshot_path(), kPassphrase));
  ASSERT_TRUE(vault.create_client(snapshot_path(), kClient));
  ASSERT_TRUE(vault.save_record(snapshot_path(), kClient, "velmora.desktop.token", secure(std::string(300, 'x'))));
  ASSERT_TRUE(vault.save_snapshot(snapshot_path()));
  // Opening and reading after a restart needs the file to be whole; a writer that ignored the
  // short count would leave most of it out.
  EXPECT_EQ(read_after_restart("velmora.desktop.token"), secure(std::string(300, 'x')));
}

}  // namespace
}  // namespace velmora::vault

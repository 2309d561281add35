// The clock file of --test-clock: what each setting reads as, and what a bad file does.
#include "server/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace velmora::server {
namespace {

// Each test runs on a file named after the process id. TearDown puts the system clock back as well
// as deleting the file, since the source is global and would otherwise carry over into the next
// test.
class ClockFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_clock_source({});
    std::filesystem::remove(path);
  }
  void write(const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }
  static std::int64_t system_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::string path = (std::filesystem::temp_directory_path() / ("velmora-clock-" + std::to_string(::getpid()))).string();
};

TEST_F(ClockFileTest, StandsAtAnInstantOrShiftsTheSystemClock) {
  write("1767225600999\n");
  ASSERT_TRUE(use_clock_file(path));
  EXPECT_EQ(now_millis(), 1767225600999);
  EXPECT_EQ(now_seconds(), 1767225600);
  EXPECT_EQ(now_iso(), "2026-01-01T00:00:00.999Z");

  // A moving clock can't be compared with one value, so the reading must lie between two system
  // readings moved by the same shift. The file is rewritten without calling use_clock_file()
  // again, which also shows that it is read anew.
  for (const auto& [text, shift] : {std::pair{"+86400000", 86400000LL}, {"-5000", -5000LL}, {"+0", 0LL}}) {
    write(text);
    const std::int64_t before = system_millis();
    const std::int64_t reading = now_millis();
    const std::int64_t after = system_millis();
    EXPECT_GE(reading, before + shift) << text;
    EXPECT_LE(reading, after + shift) << text;
  }
}

TEST_F(ClockFileTest, RefusesABadFileAtStartAndKeepsTheLastSettingLater) {
  // "+" and "-" have no digits, and "-1 2" parses as -1 but leaves " 2" unread.
  for (const char* bad : {"", "soon", "12x", "+", "-", "1.5", "-1 2"}) {
    write(bad);
    EXPECT_FALSE(use_clock_file(path)) << '"' << bad << '"';
  }
  std::filesystem::remove(path);
  const auto missing = use_clock_file(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "server.clock_file");

  write("1767225600000");
  ASSERT_TRUE(use_clock_file(path));
  // Neither unreadable text nor a removed file moves the clock, and the next good file takes
  // effect without a new install.
  write("half-writ");
  EXPECT_EQ(now_millis(), 1767225600000);
  std::filesystem::remove(path);
  EXPECT_EQ(now_millis(), 1767225600000);
  write("1767225700000");
  EXPECT_EQ(now_millis(), 1767225700000);
}

TEST_F(ClockFileTest, AnEmptySourceIsTheSystemClock) {
  write("0");
  ASSERT_TRUE(use_clock_file(path));
  EXPECT_EQ(now_millis(), 0);
  // The file still says 0, so a reading near the system time shows that it is no longer consulted.
  set_clock_source({});
  const std::int64_t before = system_millis();
  const std::int64_t reading = now_millis();
  EXPECT_GE(reading, before);
  EXPECT_LE(reading, system_millis());
}

}  // namespace
}  // namespace velmora::server

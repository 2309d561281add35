/*
 * Runs Opener with fake launchers, so no desktop handler starts, and checks the result of each
 * call. The table test also records what the launcher received; the second test covers a launcher
 * that fails.
 */
#include "shell/opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::shell {
namespace {

TEST(Opener, OnlyWebMailAndPhoneAddressesReachTheSystemHandler) {
  struct Case {
    std::string url;
    bool launched;
    const char* why;
  };
  // Several rows differ from an accepted address in one detail, which ties the refusal to a single
  // rule: "https:example.com" lacks only the slashes.
  const Case cases[] = {
      {"https://velmora.example/page?q=1", true, "https"},
      {"http://example.com", true, "http"},
      {"HTTPS://EXAMPLE.COM", true, "scheme case does not matter"},
      {"mailto:team@example.com", true, "mail"},
      {"tel:+79990001122", true, "phone"},
      {"javascript:alert(1)", false, "script"},
      {"JaVaScRiPt:alert(1)", false, "script in mixed case"},
      {" javascript:alert(1)", false, "leading blank"},
      {"\tjavascript:alert(1)", false, "leading tab"},
      {" https://example.com", false, "leading blank before an allowed scheme"},
      {"java\nscript:alert(1)", false, "control character inside the scheme"},
      {"https://exa\x01mple.com", false, "control character in the address"},
      {"https://example.com/\x7f", false, "DEL"},
      {"data:text/html,<script>alert(1)</script>", false, "data"},
      {"file:///etc/passwd", false, "local file"},
      {"smb://server/share", false, "network share"},
      {"vbscript:msgbox", false, "vbscript"},
      {"velmora://app/index.html", false, "our own scheme"},
      {"ftp://example.com", false, "not in the list"},
      {"https:", false, "no address after the scheme"},
      {"https:example.com", false, "no authority"},
      {"mailto:", false, "empty mail address"},
      {"", false, "empty"},
      {"://example.com", false, "no scheme"},
      {"/relative/path", false, "relative"},
      {"https://example.com/ space", false, "blank inside"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> launched;
    Opener opener([&](const std::string& url) {
      launched.push_back(url);
      return true;
    });
    Opener::Result result = opener.open(c.url);
    EXPECT_EQ(result == Opener::Result::opened, c.launched) << c.why;
    // The count catches a launcher that ran for a refused address, which the result alone would
    // not show, or ran twice.
    EXPECT_EQ(launched.size(), c.launched ? 1u : 0u) << c.why;
    if (c.launched) {
      EXPECT_EQ(launched.front(), c.url) << c.why;
    }
  }
}

TEST(Opener, AFailingSystemHandlerIsReportedNotCalledSuccess) {
  // The address below passes the check, so launch_failed can come only from this false.
  Opener opener([](const std::string&) { return false; });
  EXPECT_EQ(opener.open("https://example.com"), Opener::Result::launch_failed);
}

}  // namespace
}  // namespace velmora::shell

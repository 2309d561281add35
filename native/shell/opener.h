#pragma once
// Hands web addresses to the system's default handler. Only http, https, mailto and tel leave
// the application; every other scheme (javascript:, file:, data:, smb:, custom handlers...) and
// anything malformed is refused, so a page can never make the desktop run or open local files.
#include <functional>
#include <string>
#include <string_view>

namespace velmora::shell {

// True when the address is absolute, free of control characters and blanks, and its scheme
// (compared case-insensitively) is one the system handler may receive.
bool is_external_url(std::string_view url);

class Opener {
 public:
  // Launches the system handler for a URL; returns false on failure. Injectable for tests.
  using Launcher = std::function<bool(const std::string& url)>;

  explicit Opener(Launcher launcher);
  static Opener system();

  enum class Result { opened, refused, launch_failed };
  Result open(std::string_view url) const;

 private:
  Launcher launcher_;
};

}  // namespace velmora::shell

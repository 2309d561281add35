/*
 * Checks an address and, if it passes, hands it to a launcher callback. open() runs
 * is_external_url() first, so a refused address never reaches the callback; system() supplies one
 * that asks GIO for the default handler.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/log.h"

namespace velmora::shell {

bool is_external_url(std::string_view url) {
  if (url.empty() || url.size() > 8192) return false;
  // Control characters, blanks and DEL anywhere make the address ambiguous to other parsers.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  // The first colon ends the scheme: "://example.com" has it at index 0 and fails, as does a
  // relative path without one.
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool valid = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!valid) return false;
    scheme += static_cast<char>(std::tolower(c));
  }
  static constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto", "tel"};
  if (std::find(allowed.begin(), allowed.end(), scheme) == allowed.end()) return false;
  std::string_view rest = url.substr(colon + 1);
  if (rest.empty()) return false;
  if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
  return true;
}

Opener::Opener(Launcher launcher) : launcher_(std::move(launcher)) {}

Opener Opener::system() {
  return Opener([](const std::string& url) {
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (!launched) {
      log::warn("opener", std::string("the system handler failed: ") + (error ? error->message : "unknown error"));
      // The error belongs to this function once GIO sets it, and its message must be logged before
      // it is freed.
      g_clear_error(&error);
    }
    return launched == TRUE;
  });
}

Opener::Result Opener::open(std::string_view url) const {
  if (!is_external_url(url)) return Result::refused;
  return launcher_(std::string(url)) ? Result::opened : Result::launch_failed;
}

}  // namespace velmora::shell

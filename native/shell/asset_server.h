#pragma once
// Answers the web view's requests on the app scheme from the built-in asset table. Only the
// exact request paths of the table are served ("/" stands for "/index.html"); nothing is ever
// read from disk and no path is decoded, normalised or mapped to a file, so percent-encoding,
// dot segments and the like simply miss the table and get the fixed 404.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.h"

namespace velmora::shell {

struct AssetResponse {
  int status = 404;
  std::string reason;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent with every response
};

inline constexpr std::string_view kAppScheme = "velmora";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "velmora://app";
inline constexpr std::string_view kStartUrl = "velmora://app/index.html";

std::string_view content_type_for(std::string_view path);
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);
AssetResponse serve_asset(const AssetTable& table, std::string_view host, std::string_view path);

}  // namespace velmora::shell

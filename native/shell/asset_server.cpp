/*
 * Turns a host and a request path into a complete response. serve_asset() checks the host, has
 * find_asset() look the path up by binary search, and unpacks the entry's Brotli data straight
 * into the response body; a miss answers 404, and data that does not unpack to its recorded size
 * answers 500. Nothing is kept between calls, so a repeated request unpacks its entry again.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace velmora::shell {
namespace {

constexpr std::size_t kLongestPath = 512;

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Refusals carry these too, through plain_text(). The opener and embedder policies together make
// the page cross-origin isolated, which browsers require for SharedArrayBuffer.
std::vector<std::pair<std::string, std::string>> common_headers() {
  return {
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Embedder-Policy", "require-corp"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
}

AssetResponse plain_text(int status, const char* reason, const char* body) {
  AssetResponse response;
  response.status = status;
  response.reason = reason;
  response.content_type = "text/plain; charset=utf-8";
  response.body = body;
  response.headers = common_headers();
  return response;
}

AssetResponse not_found() { return plain_text(404, "Not Found", "Not found"); }

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [extension, type] : types)
    if (ends_with(path, extension)) return type;
  return "application/octet-stream";
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  if (path.empty() || path.size() > kLongestPath) return nullptr;
  if (path == "/") path = "/index.html";
  const AssetEntry* end = table.entries + table.count;
  // The search relies on the table's byte order by path. It yields the first entry not less than
  // the path, so the exact comparison after it is what turns a near miss such as "/index.htm",
  // which can land on "/index.html", into nullptr.
  const AssetEntry* it = std::lower_bound(table.entries, end, path,
                                          [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view host, std::string_view path) {
  if (host != kAppHost) return not_found();
  const AssetEntry* entry = find_asset(table, path);
  if (!entry) return not_found();

  AssetResponse response;
  response.body.resize(entry->size);
  // Goes in as the buffer's capacity and comes back as the bytes written. A stream that unpacks to
  // less still succeeds, so the length is checked as well as the result.
  size_t decoded_size = entry->size;
  auto result = BrotliDecoderDecompress(entry->compressed_size, table.blob + entry->offset, &decoded_size,
                                        reinterpret_cast<uint8_t*>(response.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->size)
    return plain_text(500, "Internal Server Error", "Corrupt built-in asset");
  response.status = 200;
  response.reason = "OK";
  // Taken from the entry, not the request: "/" has no extension and would come out as
  // application/octet-stream.
  response.content_type = content_type_for(entry->path);
  response.headers = common_headers();
  return response;
}

}  // namespace velmora::shell

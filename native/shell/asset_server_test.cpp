/*
 * Runs the asset server against the tables linked into the program, not against made-up ones, so
 * paths that depend on the build are first looked up by suffix or read out of index.html. The
 * tests cover the unpacking of the whole table, the refusal of near-miss and foreign paths and
 * hosts, headers and content types, and the difference between the normal and the broken boot
 * table.
 */
#include "shell/asset_server.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::shell {
namespace {

// One or zero instead of a bool, so that results read as counts; 0 stands for any status other
// than 200.
int served_count(const AssetTable& table, std::string_view host, std::string_view path) {
  return serve_asset(table, host, path).status == 200 ? 1 : 0;
}

// Returns the first match in table order, or an empty string when there is none. Callers assert on
// that before they request it, because an empty path gives a 404 of its own.
std::string first_path_with(const AssetTable& table, std::string_view suffix) {
  for (std::size_t i = 0; i < table.count; ++i) {
    std::string_view path = table.entries[i].path;
    if (path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix) return std::string(path);
  }
  return {};
}

// The module index.html loads (its <script type="module" src>), i.e. the interface's entry.
std::string entry_module(const AssetTable& table) {
  const std::string html = serve_asset(table, "app", "/index.html").body;
  const std::string marker = "<script type=\"module\" crossorigin src=\"";
  auto at = html.find(marker);
  if (at == std::string::npos) return {};
  // Skips to just behind the opening quote of src; the address then runs up to the next quote.
  at += marker.size();
  return html.substr(at, html.find('"', at) - at);
}

TEST(AssetServer, ServesEveryTableEntryDecompressedWithItsSize) {
  AssetTable table = main_assets();
  // Keeps the loop from passing on an empty or nearly empty table.
  ASSERT_GT(table.count, 3u);
  for (std::size_t i = 0; i < table.count; ++i) {
    AssetResponse r = serve_asset(table, "app", table.entries[i].path);
    EXPECT_EQ(r.status, 200) << table.entries[i].path;
    EXPECT_EQ(r.body.size(), table.entries[i].size) << table.entries[i].path;
  }
  AssetResponse root = serve_asset(table, "app", "/");
  ASSERT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(root.body, serve_asset(table, "app", "/index.html").body);
}

TEST(AssetServer, NoPathOutsideTheTableIsEverServed) {
  AssetTable table = main_assets();
  const std::string module = first_path_with(table, ".js");
  ASSERT_FALSE(module.empty());
  // The part after the last slash, so the altered paths below name a module that really exists and
  // differ from a served path only in their form.
  const std::string module_name = module.substr(module.rfind('/') + 1);
  // Positive control: the harness can serve, so a zero below means refusal, not a broken test.
  ASSERT_EQ(served_count(table, "app", module), 1);

  // The two NUL cases need the explicit length: "/index.html" is 11 characters, so 12 takes in the
  // NUL and 16 also ".png". Without it the string would end at the NUL and be the valid path. The
  // two very long paths exceed the 512 characters find_asset() accepts and are refused before the
  // search.
  const std::string hostile[] = {
      "",                                   // no path at all
      "index.html",                         // relative
      "/index.html/",                       // trailing slash
      "//index.html",                       // doubled slash
      "/./index.html",                      // dot segment
      "/assets/../index.html",              // parent segment
      "/assets/./" + module_name,           // dot segment inside the table's folder
      "/%69ndex.html",                      // percent-encoded letter
      "/index%2ehtml",                      // encoded dot
      "/assets%2f" + module_name,           // encoded slash
      "/assets%2F" + module_name,
      "/assets\\" + module_name,            // backslash
      "\\index.html",
      std::string("/index.html\0", 12),     // NUL after a valid path
      std::string("/index.html\0.png", 16),
      "/INDEX.HTML",                        // case differs
      "/index.html?x=1",                    // query as part of the path
      "/index.html#top",
      "/../../../etc/passwd",
      "/etc/passwd",
      "/proc/self/environ",
      "/assets/",
      "/assets",
      "/" + std::string(100000, 'a'),       // very long
      "/assets/" + std::string(4096, '.') + module_name,
      "/%2e%2e/%2e%2e/etc/passwd",
      "/..%2f..%2fetc%2fpasswd",
      "/assets/..%5c..%5cetc%5cpasswd",
      "/\xc0\xae\xc0\xae/etc/passwd",        // overlong UTF-8 dots
      " /index.html",
      "/index.html ",
      "/index.html\n",
  };
  int served = 0;
  for (const auto& path : hostile) {
    AssetResponse r = serve_asset(table, "app", path);
    served += r.status == 200 ? 1 : 0;
    EXPECT_EQ(r.status, 404) << "path: " << path.substr(0, 80);
    // The same fixed text for each, with nothing of the requested path echoed back.
    EXPECT_EQ(r.body, "Not found");
  }
  EXPECT_EQ(served, 0);
  // Another host on the same scheme is another origin: nothing is served there either.
  EXPECT_EQ(served_count(table, "evil", "/index.html"), 0);
  // serve_request() passes an empty host when the address has no "://".
  EXPECT_EQ(served_count(table, "", "/index.html"), 0);
  EXPECT_EQ(served_count(table, "APP", "/index.html"), 0);
}

TEST(AssetServer, EveryResponseCarriesBothIsolationHeadersAndItsContentType) {
  AssetTable table = main_assets();
  struct Case {
    std::string path;
    std::string content_type;
    int status;
  };
  // The last path ends in .wasm yet expects text/plain: a refusal is typed by the text it sends,
  // not by the path asked for.
  std::vector<Case> cases = {
      {"/index.html", "text/html; charset=utf-8", 200},
      {first_path_with(table, ".js"), "text/javascript; charset=utf-8", 200},
      {first_path_with(table, ".css"), "text/css; charset=utf-8", 200},
      {first_path_with(table, ".woff2"), "font/woff2", 200},
      {"/missing.wasm", "text/plain; charset=utf-8", 404},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.path.empty());
    AssetResponse r = serve_asset(table, "app", c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.content_type, c.content_type) << c.path;
    // Counted, not just found, so that a header sent twice fails as well.
    int coop = 0, coep = 0;
    for (const auto& [name, value] : r.headers) {
      if (name == "Cross-Origin-Opener-Policy" && value == "same-origin") ++coop;
      if (name == "Cross-Origin-Embedder-Policy" && value == "require-corp") ++coep;
    }
    EXPECT_EQ(coop, 1) << c.path;
    EXPECT_EQ(coep, 1) << c.path;
  }
}

TEST(AssetServer, ContentTypeFollowsTheExtension) {
  // The last pair has .js in the middle: only the end of the path decides.
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html; charset=utf-8"},    {"/a.js", "text/javascript; charset=utf-8"},
      {"/a.mjs", "text/javascript; charset=utf-8"}, {"/a.css", "text/css; charset=utf-8"},
      {"/a.wasm", "application/wasm"},             {"/a.woff2", "font/woff2"},
      {"/a.png", "image/png"},                     {"/a.svg", "image/svg+xml"},
      {"/a.ico", "image/x-icon"},                  {"/a.webp", "image/webp"},
      {"/a", "application/octet-stream"},          {"/a.js.map.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetServer, TheBrokenBootTableLacksOnlyTheInterfaceModule) {
  AssetTable main = main_assets();
  AssetTable broken = broken_boot_assets();
  EXPECT_LT(broken.count, main.count);
  EXPECT_EQ(serve_asset(broken, "app", "/index.html").status, 200);
  // Read from the normal build's page. Serving it from the main table first shows that the 404
  // below comes from the broken table and not from a misread address.
  const std::string entry = entry_module(main);
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(serve_asset(main, "app", entry).status, 200);
  EXPECT_EQ(serve_asset(broken, "app", entry).status, 404);
}

}  // namespace
}  // namespace velmora::shell

#pragma once
// The interface build, compressed with Brotli at build time (tools/embed_assets) and linked into
// the executable. Entries are sorted by path.
#include <cstddef>
#include <cstdint>

namespace velmora::shell {

struct AssetEntry {
  const char* path;  // request path, e.g. "/index.html", "/assets/index-Dt3aMeBo.js"
  std::uint64_t offset;
  std::uint64_t compressed_size;
  std::uint64_t size;
};

struct AssetTable {
  const AssetEntry* entries;
  std::size_t count;
  const unsigned char* blob;
};

// The generated tables: the interface itself, and a copy without its main module that the
// end-to-end tests use to check what the start page shows when the interface cannot load.
AssetTable main_assets();
AssetTable broken_boot_assets();

}  // namespace velmora::shell

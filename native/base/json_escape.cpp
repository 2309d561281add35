#include "base/json_escape.h"

#include <array>
#include <cstdint>

namespace velmora {
namespace {

// Length of the valid UTF-8 sequence starting at p (0 when invalid).
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t n;
  std::uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  if (static_cast<std::size_t>(end - p) < n) return 0;
  std::uint32_t code = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Bytes that cannot be copied as they are: control characters, '"', '\\', and the start of
// every non-ASCII sequence (checked to be valid UTF-8 before it is copied).
constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  const unsigned char* run = p;  // start of bytes that can be copied as they are
  while (p < end) {
    if (!kSpecial[*p]) {
      ++p;
      continue;
    }
    unsigned char c = *p;
    if (c >= 0x80) {
      // Two-byte sequences (Cyrillic) are most of our text: check them here, the rest apart.
      if (c >= 0xC2 && c <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
        p += 2;
        continue;
      }
      if (std::size_t n = utf8_sequence(p, end)) {
        p += n;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(escape, 6);
        } else {
          out += "\xEF\xBF\xBD";  // a byte that is not UTF-8 becomes U+FFFD
        }
    }
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), p - run);
  out += '"';
}

}  // namespace velmora

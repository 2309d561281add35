#include "store/unicode_like.h"

#include <string>

namespace velmora::store {

namespace {

// Decodes one UTF-8 character at `at`, advancing it; malformed bytes stand for themselves so
// that odd text still compares byte for byte rather than failing.
char32_t next_char(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    at += 1;
    return lead;
  }
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      at += 1;
      return lead;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

void like_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // like(pattern, text[, escape]) — the argument order SQLite uses for "text LIKE pattern".
  const auto* pattern = sqlite3_value_text(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  if (!pattern || !text) return;  // NULL in, NULL out, as the built-in does
  char32_t escape = 0;
  if (argc == 3) {
    const auto* escape_text = sqlite3_value_text(argv[2]);
    if (!escape_text) return;
    std::string_view view(reinterpret_cast<const char*>(escape_text), static_cast<size_t>(sqlite3_value_bytes(argv[2])));
    size_t at = 0;
    escape = view.empty() ? 0 : next_char(view, at);
    if (view.empty() || at != view.size()) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
  }
  std::string_view p(reinterpret_cast<const char*>(pattern), static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  std::string_view t(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  sqlite3_result_int(context, unicode_like(p, t, escape) ? 1 : 0);
}

}  // namespace

char32_t decode_char(std::string_view text, size_t& at) { return next_char(text, at); }

char32_t fold_case(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;                  // Latin-1
  if (c == 0x178) return 0xFF;                                                // Ÿ, whose ÿ lies in Latin-1
  if (c >= 0x100 && c <= 0x17F) {                                             // Latin Extended-A
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;               // Greek
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                             // Cyrillic Ѐ–Џ, Ё
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                             // Cyrillic А–Я
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;                                          // pairs of Cyrillic Extended
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

bool unicode_like(std::string_view pattern, std::string_view text, char32_t escape) {
  // Greedy matching with one remembered "%": on a mismatch, let the last "%" take one more
  // character of the text and try again from there. Linear in practice, never exponential.
  size_t p = 0, t = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      size_t next_p = p;
      char32_t pc = next_char(pattern, next_p);
      if (pc == '%' ) {
        star_p = next_p;
        star_t = t;
        p = next_p;
        continue;
      }
      size_t next_t = t;
      char32_t tc = next_char(text, next_t);
      bool literal = false;
      if (escape != 0 && pc == escape && next_p < pattern.size()) {
        pc = next_char(pattern, next_p);
        literal = true;
      }
      if ((!literal && pc == '_') || fold_case(pc) == fold_case(tc)) {
        p = next_p;
        t = next_t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    next_char(text, star_t);
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size()) {
    size_t next_p = p;
    if (next_char(pattern, next_p) != '%') return false;
    p = next_p;
  }
  return true;
}

Status install_unicode_like(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (int argc : {2, 3}) {
    if (sqlite3_create_function_v2(db, "like", argc, flags, nullptr, like_function, nullptr, nullptr, nullptr) != SQLITE_OK)
      return error("store.sql", std::string("like(): ") + sqlite3_errmsg(db));
  }
  return {};
}

}  // namespace velmora::store

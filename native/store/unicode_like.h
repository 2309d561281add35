#pragma once
// LIKE that ignores letter case beyond ASCII. SQLite's own LIKE folds only A–Z, so "%иван%"
// misses "Иван" — in a Russian CRM every search would. `install_unicode_like` replaces like()
// (two and three arguments) on a connection with the same semantics — "%" any run, "_" one
// character, an optional one-character ESCAPE — comparing characters after simple case folding
// of Latin, Latin-1, Latin Extended-A, Greek and Cyrillic letters.

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "store/result.h"

namespace velmora::store {

/** The character at `at`, advancing `at` past it; a malformed byte stands for itself. */
char32_t decode_char(std::string_view text, size_t& at);

/** The lower-case partner of a code point, or the code point itself. */
char32_t fold_case(char32_t c);

/** Whether `text` matches the LIKE `pattern` (escape 0: none), case folded as above. */
bool unicode_like(std::string_view pattern, std::string_view text, char32_t escape = 0);

Status install_unicode_like(sqlite3* db);

}  // namespace velmora::store

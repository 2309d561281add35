/*
 * Checks LIKE at two levels. The first tests call unicode_like directly, over a table of pattern
 * and text pairs and then with an escape character. The last one goes through SQL on a connection
 * from open_connection, which shows that the replacement like() is installed there and handles
 * bound patterns, NULL and ESCAPE.
 */
#include "store/unicode_like.h"

#include <gtest/gtest.h>

#include "store/sqlite.h"
#include "store/test_support.h"

namespace velmora::store {
namespace {

struct LikeCase {
  const char* pattern;
  const char* text;
  bool matches;
  const char* why;
};

TEST(UnicodeLike, MatchesAsSqliteDoesButFoldsCyrillicAndLatinLetters) {
  // The "%ан" row exercises the retry: the first "ан" matches but text remains, so "%" grows until
  // the pattern ends together with the second "ан".
  const LikeCase cases[] = {
      {"%иван%", "Иван Петров", true, "the reason it exists: lower-case query, capitalised name"},
      {"%ИВАН%", "иван петров", true, "and the other way round"},
      {"%ёлка%", "Ёлка", true, "Ё folds to ё"},
      {"%елка%", "Ёлка", false, "ё and е stay distinct letters"},
      {"%ёлка%", "Елка", false, "and the other way round"},
      {"%straße%", "STRASSE", false, "no multi-character folding: ß is not ss"},
      {"%élan%", "ÉLAN", true, "Latin-1"},
      {"%ÿ%", "Ÿ", true, "Ÿ folds to ÿ, outside its block's pairs"},
      {"%ź%", "Ÿ", false, "and not to the next letter"},
      {"%łódź%", "ŁÓDŹ", true, "Latin Extended-A pairs"},
      {"%αθήνα%", "ΑΘΉΝΑ", true, "Greek with an accent"},
      {"abc", "ABC", true, "ASCII as before"},
      {"a_c", "abc", true, "_ is one character"},
      {"a_c", "ac", false, "_ is exactly one character"},
      {"и_ан", "Иван", true, "_ takes one whole multi-byte character"},
      {"%", "", true, "% matches the empty text"},
      {"", "", true, "empty matches empty"},
      {"", "x", false, "empty pattern matches only empty text"},
      {"%a%b%c%", "xxaxxbxxcxx", true, "several runs"},
      {"%a%b%c", "xxaxxbxxcxx", false, "must end with c"},
      {"%ан", "Иван Иван", true, "backtracks past the first match"},
      {"Ив%", "Петров Иван", false, "anchored at the start"},
      {" __none__ ", "__none__", false, "spaces in the pattern are literal"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide those after it; `why` ends up in
  // the failure message.
  for (const auto& c : cases) EXPECT_EQ(unicode_like(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text << ": " << c.why;
}

TEST(UnicodeLike, EscapedWildcardsAreLiterals) {
  EXPECT_TRUE(unicode_like("100\\%", "100%", U'\\'));
  // Unescaped, the final "%" would match the last 0; escaped, it is compared as a plain character
  // and differs.
  EXPECT_FALSE(unicode_like("100\\%", "1000", U'\\'));
  EXPECT_TRUE(unicode_like("%\\_%", "a_b", U'\\'));
  // An unescaped "_" would accept either letter here, but the literal one finds no underscore in
  // the text.
  EXPECT_FALSE(unicode_like("%\\_%", "ab", U'\\'));
}

TEST(UnicodeLike, ReplacesLikeOnEveryStoreConnection) {
  // Declared first and so destroyed last, after the statement and the connection that use the file
  // inside it.
  testing::TempDir dir;
  auto db = open_connection((dir.path() / "like.db").string());
  ASSERT_TRUE(db) << db.error().message;
  // Four columns: a literal pattern, a bound pattern, a NULL operand, and the three-argument form
  // that ESCAPE calls.
  auto statement = prepare(db.value().get(),
                           "SELECT 'Иван' LIKE '%иван%', 'Иван' LIKE ?, NULL LIKE 'x', 'a%b' LIKE 'a\\%b' ESCAPE '\\'");
  ASSERT_TRUE(statement) << statement.error().message;
  // Parameters count from 1, while the columns read below count from 0. SQLITE_STATIC is enough
  // because a string literal outlives the statement.
  sqlite3_bind_text(statement.value().get(), 1, "%ИВ_Н", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(statement.value().get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement.value().get(), 0), 1);
  EXPECT_EQ(sqlite3_column_int(statement.value().get(), 1), 1);
  // like_function returns without setting a result when an operand is NULL, and SQLite reports
  // that as NULL.
  EXPECT_EQ(sqlite3_column_type(statement.value().get(), 2), SQLITE_NULL);
  EXPECT_EQ(sqlite3_column_int(statement.value().get(), 3), 1);
}

}  // namespace
}  // namespace velmora::store

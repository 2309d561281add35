/*
 * Checks the escaper against a table of inputs with their exact expected literals, then parses
 * each result with an independent JSON parser.
 */
#include "base/json_escape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

TEST(JsonEscape, WritesValidJsonForAnyBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string json;
    const char* why;
  };
  // The s suffix keeps the NUL: that text has 8 bytes, where a plain literal would end after 3.
  // Invalid input gets one replacement character per byte, so the three-byte surrogate gives
  // three.
  const Case cases[] = {
      {"", R"("")", "empty"},
      {"plain text 123", R"("plain text 123")", "nothing to escape"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")", "quote and backslash"},
      {"a\nb\rc\td", R"("a\nb\rc\td")", "named control characters"},
      {"\x01\x1f\x7f"s, "\"\\u0001\\u001f\x7f\"", "other control characters; DEL is copied"},
      {"nul\0byte"s, R"("nul\u0000byte")", "NUL inside the text"},
      {"Привет, мир", R"("Привет, мир")", "two-byte UTF-8 copied"},
      {"€ 𝄞", R"("€ 𝄞")", "three- and four-byte UTF-8 copied"},
      {"a\x80z", "\"a\xEF\xBF\xBDz\"", "lone continuation byte"},
      {"end\xD0", "\"end\xEF\xBF\xBD\"", "sequence cut at the end"},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "overlong form"},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "UTF-16 surrogate"},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "above U+10FFFF"},
  };
  for (const auto& c : cases) {
    // Starting with a bracket shows that the function appends, and makes the text a one-element
    // array once closed.
    std::string out = "[";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "[" + c.json) << c.why;
    // What is written reads back as JSON; valid input reads back as itself.
    const auto parsed = nlohmann::json::parse(out + "]", nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.why;
    // Replaced bytes cannot be recovered, so those cases skip the comparison with the input.
    if (c.json.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(parsed[0].get<std::string>(), c.text) << c.why;
    }
  }
}

}  // namespace
}  // namespace velmora

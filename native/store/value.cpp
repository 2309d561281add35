#include "store/value.h"

#include <array>
#include <charconv>
#include <cmath>

namespace velmora::store {

Result<Params> params_from_json(const nlohmann::json& array) {
  Params params;
  if (array.is_null()) return params;
  if (!array.is_array()) return error("store.bad_parameters", "parameters must be an array");
  params.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const auto& value = array[i];
    switch (value.type()) {
      case nlohmann::json::value_t::null: params.emplace_back(nullptr); break;
      case nlohmann::json::value_t::string: params.emplace_back(value.get<std::string>()); break;
      case nlohmann::json::value_t::number_integer: params.emplace_back(value.get<std::int64_t>()); break;
      case nlohmann::json::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) params.emplace_back(static_cast<std::int64_t>(u));
        else params.emplace_back(static_cast<double>(u));
        break;
      }
      case nlohmann::json::value_t::number_float: {
        double d = value.get<double>();
        // JSON.stringify writes 1e21 and larger in exponent form; whole numbers in the exact
        // range are integers to SQLite, as they were to the page.
        if (std::trunc(d) == d && std::fabs(d) <= static_cast<double>(kMaxExactJsonInteger))
          params.emplace_back(static_cast<std::int64_t>(d));
        else
          params.emplace_back(d);
        break;
      }
      default:
        return error("store.bad_parameters", "parameter " + std::to_string(i + 1) +
                                                 ": only null, numbers and strings can be bound");
    }
  }
  return params;
}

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

void append_integer(std::string& out, std::int64_t v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  bool exact = v >= -kMaxExactJsonInteger && v <= kMaxExactJsonInteger;
  if (!exact) out += '"';
  out.append(buffer, end);
  if (!exact) out += '"';
}

void append_real(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "null";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "1e999" : "-1e999";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, end);
}

}  // namespace

namespace {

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

void append_column_json(std::string& out, sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: append_integer(out, sqlite3_column_int64(statement, column)); break;
    case SQLITE_FLOAT: append_real(out, sqlite3_column_double(statement, column)); break;
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      append_json_string(out, std::string_view(text, sqlite3_column_bytes(statement, column)));
      break;
    }
    case SQLITE_BLOB: {
      // Our tables hold no blobs; one made by an expression reaches the page as its bytes in text.
      auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
      append_json_string(out, std::string_view(blob ? blob : "", sqlite3_column_bytes(statement, column)));
      break;
    }
    default: out += "null";
  }
}

Value column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
      return std::string(text ? text : "", sqlite3_column_bytes(statement, column));
    }
    default: return nullptr;
  }
}

nlohmann::json page_safe(nlohmann::json value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    bool exact;
    if (value.is_number_unsigned()) {
      exact = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxExactJsonInteger);
    } else {
      auto v = value.get<std::int64_t>();
      exact = v >= -kMaxExactJsonInteger && v <= kMaxExactJsonInteger;
    }
    if (!exact) return value.dump();
    return value;
  }
  if (value.is_object() || value.is_array())
    for (auto& item : value) item = page_safe(std::move(item));
  return value;
}

}  // namespace velmora::store

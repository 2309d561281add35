/*
 * Carries values between JSON and SQLite. params_from_json turns a JSON array into bindable
 * parameters; on the way back, append_column_json writes a result column straight into JSON text,
 * while column_value keeps it as a Value. Integers beyond kMaxExactJsonInteger in either direction
 * leave as decimal strings, both in append_integer and in page_safe, so that a reader holding
 * numbers as doubles does not lose digits.
 */
#include "store/value.h"

#include <charconv>
#include <cmath>

#include "base/json_escape.h"

namespace velmora::store {

// Null counts as an empty list. One unsupported element rejects the whole array, and the message
// gives its position counted from 1.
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
        // SQLite integers are signed 64-bit, so anything above INT64_MAX is bound as a double and
        // may be rounded: 18446744073709551615 becomes 18446744073709551616.0.
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) params.emplace_back(static_cast<std::int64_t>(u));
        else params.emplace_back(static_cast<double>(u));
        break;
      }
      case nlohmann::json::value_t::number_float: {
        // 3.0 is bound as the integer 3, while 2.5 stays a double. The range test also guards the
        // cast, which is undefined for doubles that do not fit an int64.
        double d = value.get<double>();
        // JSON.stringify writes 1e21 and larger in exponent form; whole numbers in the exact
        // range are integers to SQLite, as they were to the page.
        if (std::trunc(d) == d && std::fabs(d) <= static_cast<double>(kMaxExactJsonInteger))
          params.emplace_back(static_cast<std::int64_t>(d));
        else
          params.emplace_back(d);
        break;
      }
      // Booleans, objects and nested arrays end up here.
      default:
        return error("store.bad_parameters", "parameter " + std::to_string(i + 1) +
                                                 ": only null, numbers and strings can be bound");
    }
  }
  return params;
}

namespace {

// The longest int64, -9223372036854775808, takes 20 characters, so the buffer always suffices and
// `ec` needs no check.
void append_integer(std::string& out, std::int64_t v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  bool exact = v >= -kMaxExactJsonInteger && v <= kMaxExactJsonInteger;
  if (!exact) out += '"';
  out.append(buffer, end);
  if (!exact) out += '"';
}

// JSON has no NaN or infinity. NaN becomes null, and 1e999 overflows back to infinity in a parser
// that reads doubles. Other values get the shortest text that reads back to the same double, so
// 0.1 stays 0.1 and 3.0 is written as 3.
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

// One escaper for every JSON text written by hand (base/json_escape.h).
void append_json_string(std::string& out, std::string_view text) { velmora::append_json_string(out, text); }

void append_column_json(std::string& out, sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: append_integer(out, sqlite3_column_int64(statement, column)); break;
    case SQLITE_FLOAT: append_real(out, sqlite3_column_double(statement, column)); break;
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // The byte count is asked for after sqlite3_column_text, so it measures the UTF-8 form, and
      // embedded NULs are kept.
      append_json_string(out, std::string_view(text, sqlite3_column_bytes(statement, column)));
      break;
    }
    case SQLITE_BLOB: {
      // Our tables hold no blobs; one made by an expression reaches the page as its bytes in text.
      auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
      // SQLite returns a null pointer for a zero-length blob.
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
      // Text and blobs both become a std::string, so the caller cannot tell them apart afterwards.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
      return std::string(text ? text : "", sqlite3_column_bytes(statement, column));
    }
    default: return nullptr;
  }
}

// Walks objects and arrays recursively, replacing only the integers that are out of range; object
// keys, floats and strings stay as they are.
nlohmann::json page_safe(nlohmann::json value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    bool exact;
    if (value.is_number_unsigned()) {
      // Unsigned values are tested in their own type: 18446744073709551615 read as an int64 would
      // turn into -1 and pass as exact.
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

#pragma once
// Values that cross between SQLite, C++ callers and the page: NULL, integer, real, text.
//
// On the page every value arrives through JSON. Integers whose magnitude exceeds 2^53 - 1 cannot
// be held exactly by a JavaScript number, so they are written as decimal text ("9223372036854775807")
// instead of silently losing digits; every other integer is a JSON number. Reals are written in
// their shortest exact form; infinities as 1e999 / -1e999, which JSON.parse reads as ±Infinity.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "store/result.h"

namespace velmora::store {

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Params = std::vector<Value>;
using Row = std::vector<Value>;

inline constexpr std::int64_t kMaxExactJsonInteger = 9007199254740991;  // 2^53 - 1

// Parameters from the page: null, numbers (integral values within ±2^53 as integers, the rest as
// reals) and strings. Booleans, arrays and objects are refused with the parameter's position.
Result<Params> params_from_json(const nlohmann::json& array);

// Appends JSON text for one value of the current row of `statement`, under the rules above.
void append_column_json(std::string& out, sqlite3_stmt* statement, int column);
void append_json_string(std::string& out, std::string_view text);
Value column_value(sqlite3_stmt* statement, int column);

// A JSON value read from SQLite's own JSON text, with integers beyond ±2^53 turned into text.
nlohmann::json page_safe(nlohmann::json value);

}  // namespace velmora::store

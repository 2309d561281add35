/*
 * Turns the text of one stream line into a typed Line or a sync.protocol error, using two JSON
 * libraries. parse_line tries simdjson first and takes its result for an object whose single key
 * is data; other lines are parsed again with nlohmann and sent to the reader for their key. The
 * readers of both libraries end in checksum_from and parse_op_id_text, so checksums and op ids
 * follow one set of rules. A reader that meets a wrong shape throws, which discards the half-built
 * value, so the readers must run inside the try blocks of parse_line.
 */
#include "sync/wire.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace velmora::sync {

namespace {

using Json = nlohmann::json;

// Thrown inside the parser only; parse_line turns it into an Error.
struct Malformed {
  std::string reason;
};

// Being noreturn, it can end a function that must return a value, as in integer_of and op_type_of,
// without a dummy return after it.
[[noreturn]] void malformed(std::string reason) { throw Malformed{std::move(reason)}; }

// A null value counts as present here and is left for the caller's type check to refuse. The
// reference points into the parsed document and must not outlive it.
const Json& field(const Json& object, const char* name, const char* where) {
  auto it = object.find(name);
  if (it == object.end()) malformed(std::string(where) + ": missing " + name);
  return *it;
}

// Null and absent both give nullptr, so callers treat them alike.
const Json* optional_field(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& object_of(const Json& value, const char* where) {
  if (!value.is_object()) malformed(std::string(where) + ": expected an object");
  return value;
}

// get_ref throws nlohmann's own exception on another type, which parse_line does not catch, so the
// type check has to come first.
const std::string& string_of(const Json& value, const char* where) {
  if (!value.is_string()) malformed(std::string(where) + ": expected a string");
  return value.get_ref<const std::string&>();
}

OpId op_id_of(const Json& value, const char* where) {
  if (!value.is_string()) malformed(std::string(where) + ": expected an op id as a string");
  auto parsed = parse_op_id_text(value.get_ref<const std::string&>());
  if (!parsed) malformed(std::string(where) + ": " + parsed.error().message);
  return parsed.value();
}

// Only absent or null means none: a value that is there but malformed, such as "" or 7, still
// fails the whole line.
std::optional<OpId> optional_op_id(const Json& object, const char* name, const char* where) {
  const Json* value = optional_field(object, name);
  if (!value) return std::nullopt;
  return op_id_of(*value, where);
}

// A JSON number as the two parsers hand it over.
struct Number {
  // Tells which of i, u and d holds the value. The default makes a value that no branch recognised
  // fail in checksum_from.
  enum Kind { signed_integer, unsigned_integer, real, not_a_number } kind = not_a_number;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};

// Accepts -2^31 to 2^32-1 and maps it onto 32 bits, so -1 and 4294967295 give the same checksum.
Checksum checksum_from(const Number& number, const char* where) {
  constexpr std::int64_t low = INT32_MIN;
  constexpr std::int64_t high = UINT32_MAX;
  std::int64_t n = 0;
  switch (number.kind) {
    case Number::unsigned_integer:
      // Tested before the cast: 2^64-1 would turn into -1 as a signed number and pass for
      // 0xffffffff.
      if (number.u > static_cast<std::uint64_t>(high)) malformed(std::string(where) + ": checksum out of range");
      n = static_cast<std::int64_t>(number.u);
      break;
    case Number::signed_integer:
      n = number.i;
      break;
    case Number::real:
      // Infinity equals its own floor, so the finite test is needed besides the comparison. 5.0
      // passes, 5.5 does not.
      if (!std::isfinite(number.d) || number.d != std::floor(number.d))
        malformed(std::string(where) + ": checksum is not an integer");
      // The range is checked while the value is still a double, because converting one that does
      // not fit int64 is undefined behaviour.
      if (number.d < static_cast<double>(low) || number.d > static_cast<double>(high))
        malformed(std::string(where) + ": checksum out of range");
      n = static_cast<std::int64_t>(number.d);
      break;
    case Number::not_a_number:
      malformed(std::string(where) + ": checksum is not a number");
  }
  // For signed integers this is the only range check; the other kinds were checked before their
  // casts.
  if (n < low || n > high) malformed(std::string(where) + ": checksum out of range");
  // The conversion wraps modulo 2^32: -2 becomes 4294967294, which is 0xfffffffe.
  return Checksum{static_cast<std::uint32_t>(n)};
}

Checksum checksum_of(const Json& value, const char* where) {
  Number number;
  // nlohmann also answers true to is_number_integer for unsigned values, so the unsigned test must
  // come first or large values would be read as signed.
  if (value.is_number_unsigned()) number = {Number::unsigned_integer, 0, value.get<std::uint64_t>(), 0};
  else if (value.is_number_integer()) number = {Number::signed_integer, value.get<std::int64_t>(), 0, 0};
  else if (value.is_number_float()) number = {Number::real, 0, 0, value.get<double>()};
  return checksum_from(number, where);
}

// Takes integers within int64 and floats with no fraction, so 3 and 3.0 both give 3.
std::int64_t integer_of(const Json& value, const char* where) {
  if (value.is_number_integer()) {
    // A value above INT64_MAX would come out of the signed read below as a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      malformed(std::string(where) + ": integer out of range");
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // The bound lies just under 2^53 (about 9.007e15), up to which a double holds every integer
    // exactly. A float that fails here falls through to the error below.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  malformed(std::string(where) + ": expected an integer");
}

// bucket and checksum are required. An absent or null count stays empty, and an absent or null
// priority keeps kDefaultPriority.
BucketChecksum bucket_checksum_of(const Json& value) {
  const Json& o = object_of(value, "bucket checksum");
  BucketChecksum b;
  b.bucket = string_of(field(o, "bucket", "bucket checksum"), "bucket checksum.bucket");
  b.checksum = checksum_of(field(o, "checksum", "bucket checksum"), "bucket checksum.checksum");
  if (const Json* count = optional_field(o, "count")) {
    auto n = integer_of(*count, "bucket checksum.count");
    if (n < 0) malformed("bucket checksum.count: negative");
    b.count = n;
  }
  if (const Json* priority = optional_field(o, "priority")) {
    auto p = integer_of(*priority, "bucket checksum.priority");
    // 0 is the highest; INT32_MAX stands for "all priorities" internally and is refused on the wire.
    if (p < 0 || p >= INT32_MAX) malformed("bucket checksum.priority: out of range");
    // The range check above makes this narrowing lossless.
    b.priority = static_cast<std::int32_t>(p);
  }
  return b;
}

// One bad item refuses the whole list; an empty array is a valid list.
std::vector<BucketChecksum> bucket_list_of(const Json& value, const char* where) {
  if (!value.is_array()) malformed(std::string(where) + ": expected an array");
  std::vector<BucketChecksum> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(bucket_checksum_of(item));
  return out;
}

// buckets must be there even when it is empty, while write_checkpoint may be absent or null.
Checkpoint checkpoint_of(const Json& value) {
  const Json& o = object_of(value, "checkpoint");
  Checkpoint c;
  c.last_op_id = op_id_of(field(o, "last_op_id", "checkpoint"), "checkpoint.last_op_id");
  c.write_checkpoint = optional_op_id(o, "write_checkpoint", "checkpoint.write_checkpoint");
  c.buckets = bucket_list_of(field(o, "buckets", "checkpoint"), "checkpoint.buckets");
  return c;
}

// Both bucket lists are required, so a diff that removes nothing still has to carry an empty
// removed_buckets array.
CheckpointDiff checkpoint_diff_of(const Json& value) {
  const Json& o = object_of(value, "checkpoint_diff");
  CheckpointDiff d;
  d.last_op_id = op_id_of(field(o, "last_op_id", "checkpoint_diff"), "checkpoint_diff.last_op_id");
  d.write_checkpoint = optional_op_id(o, "write_checkpoint", "checkpoint_diff.write_checkpoint");
  d.updated_buckets = bucket_list_of(field(o, "updated_buckets", "checkpoint_diff"), "checkpoint_diff.updated_buckets");
  const Json& removed = field(o, "removed_buckets", "checkpoint_diff");
  if (!removed.is_array()) malformed("checkpoint_diff.removed_buckets: expected an array");
  for (const auto& name : removed) d.removed_buckets.push_back(string_of(name, "checkpoint_diff.removed_buckets[]"));
  return d;
}

// The match is exact and case-sensitive. Unlike an unknown line kind, an unknown operation is an
// error, and its message quotes at most 32 bytes of the name.
OpType op_type_of(std::string_view op) {
  if (op == "PUT") return OpType::put;
  if (op == "REMOVE") return OpType::remove;
  if (op == "MOVE") return OpType::move;
  if (op == "CLEAR") return OpType::clear;
  malformed("op.op: unknown operation '" + std::string(op.substr(0, 32)) + "'");
}

// Data lines carry nearly all the bytes of a sync, so they are read with simdjson's DOM parser
// (which checks the whole line, UTF-8 included); the other, small lines with nlohmann.
namespace dom = simdjson::dom;

// The element is a light handle into the parser's memory and stays valid only until that parser
// parses again.
dom::element member(const dom::object& object, std::string_view name, const char* where) {
  dom::element value;
  if (object.at_key(name).get(value) != simdjson::SUCCESS) malformed(std::string(where) + ": missing " + std::string(name));
  return value;
}

// value is meant to be read only after a true result: on a null member it has been set although
// the answer is false.
bool optional_member(const dom::object& object, std::string_view name, dom::element& value) {
  return object.at_key(name).get(value) == simdjson::SUCCESS && !value.is_null();
}

// The view points into the parser's string buffer, so callers copy it into a std::string to keep
// it.
std::string_view text_of(const dom::element& value, const char* where) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) malformed(std::string(where) + ": expected a string");
  return text;
}

OpId op_id_of(const dom::element& value, const char* where) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) malformed(std::string(where) + ": expected an op id as a string");
  auto parsed = parse_op_id_text(text);
  if (!parsed) malformed(std::string(where) + ": " + parsed.error().message);
  return parsed.value();
}

// simdjson reports 5 as INT64 and keeps UINT64 for values above INT64_MAX, whereas nlohmann calls
// 5 unsigned; checksum_from gives the same answer for both. value_unsafe skips the error check
// because the case label has settled the type.
Checksum checksum_of(const dom::element& value, const char* where) {
  Number number;
  switch (value.type()) {
    case dom::element_type::INT64: number = {Number::signed_integer, value.get_int64().value_unsafe(), 0, 0}; break;
    case dom::element_type::UINT64: number = {Number::unsigned_integer, 0, value.get_uint64().value_unsafe(), 0}; break;
    case dom::element_type::DOUBLE: number = {Number::real, 0, 0, value.get_double().value_unsafe()}; break;
    default: break;
  }
  return checksum_from(number, where);
}

// op is read early because it decides which other members are looked at. op_id, op and checksum
// are required for each operation.
OplogEntry oplog_entry_of(const dom::element& value) {
  dom::object o;
  if (value.get_object().get(o) != simdjson::SUCCESS) malformed("op: expected an object");
  OplogEntry e;
  e.op_id = op_id_of(member(o, "op_id", "op"), "op.op_id");
  e.op = op_type_of(text_of(member(o, "op", "op"), "op.op"));
  e.checksum = checksum_of(member(o, "checksum", "op"), "op.checksum");
  // For MOVE and CLEAR these members are not looked at, so they stay empty even if the line
  // carries them.
  if (e.op == OpType::put || e.op == OpType::remove) {
    e.object_type = text_of(member(o, "object_type", "op"), "op.object_type");
    e.object_id = text_of(member(o, "object_id", "op"), "op.object_id");
    dom::element subkey;
    if (optional_member(o, "subkey", subkey)) e.subkey = std::string(text_of(subkey, "op.subkey"));
  }
  // data on a REMOVE is ignored rather than refused. On a PUT it must be a string; the JSON text
  // inside is not parsed here.
  if (e.op == OpType::put) {
    dom::element data;
    if (optional_member(o, "data", data)) {
      std::string_view text;
      if (data.get_string().get(text) != simdjson::SUCCESS) malformed("op.data: expected a string");
      e.data = std::string(text);
    }
  }
  return e;
}

// Copies each text it keeps, so the DataLine does not depend on the parser once this returns.
DataLine data_line_of(const dom::element& value) {
  dom::object o;
  if (value.get_object().get(o) != simdjson::SUCCESS) malformed("data: expected an object");
  DataLine d;
  d.bucket = text_of(member(o, "bucket", "data"), "data.bucket");
  dom::array ops;
  if (member(o, "data", "data").get_array().get(ops) != simdjson::SUCCESS) malformed("data.data: expected an array");
  // Only a capacity hint: simdjson's array size stops counting at 0xFFFFFF, and the loop below
  // still takes each element.
  d.data.reserve(ops.size());
  for (dom::element op : ops) d.data.push_back(oplog_entry_of(op));
  return d;
}

// last_op_id may be absent here, unlike in a partial completion, where it is required.
CheckpointComplete checkpoint_complete_of(const Json& value) {
  const Json& o = object_of(value, "checkpoint_complete");
  return CheckpointComplete{optional_op_id(o, "last_op_id", "checkpoint_complete.last_op_id")};
}

// priority has no default here and must lie in the same range that bucket_checksum_of accepts, 0
// to INT32_MAX - 1.
PartialCheckpointComplete partial_complete_of(const Json& value) {
  const Json& o = object_of(value, "partial_checkpoint_complete");
  PartialCheckpointComplete p;
  p.last_op_id = op_id_of(field(o, "last_op_id", "partial_checkpoint_complete"), "partial_checkpoint_complete.last_op_id");
  auto priority = integer_of(field(o, "priority", "partial_checkpoint_complete"), "partial_checkpoint_complete.priority");
  if (priority < 0 || priority >= INT32_MAX) malformed("partial_checkpoint_complete.priority: out of range");
  p.priority = static_cast<std::int32_t>(priority);
  return p;
}

}  // namespace

// Two characters of prefix, eight digits and the terminator take 11 of the 16 bytes.
std::string Checksum::hex() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", value);
  return buffer;
}

// Accepts negative ids and leading zeros: "-5" gives -5 and "007" gives 7.
Result<OpId> parse_op_id_text(std::string_view text) {
  if (text.empty()) return store::error("sync.protocol", "empty op id");
  // The longest int64 text, -9223372036854775808, has exactly 20 characters.
  if (text.size() > 20) return store::error("sync.protocol", "op id too long");
  OpId value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a leading '-' but neither '+' nor spaces, which is what we want.
  auto [end, ec] = std::from_chars(first, last, value, 10);
  // Length alone does not bound the value: 9223372036854775808 has 19 digits but is one above the
  // maximum and is caught here.
  if (ec == std::errc::result_out_of_range) return store::error("sync.protocol", "op id out of range");
  // "12a" parses as 12 but stops before the end, so the end pointer is compared too.
  if (ec != std::errc() || end != last) return store::error("sync.protocol", "op id is not a decimal integer");
  return value;
}

std::string op_id_text(OpId id) { return std::to_string(id); }

// The numbers are positions in the Line variant: inserting or reordering an alternative there
// means changing these cases as well.
const char* line_kind(const Line& line) {
  switch (line.index()) {
    case 0: return "checkpoint";
    case 1: return "checkpoint_diff";
    case 2: return "data";
    case 3: return "checkpoint_complete";
    case 4: return "partial_checkpoint_complete";
    case 5: return "token_expires_in";
    default: return "unknown";
  }
}

Result<Line> parse_line(std::string_view text) {
  if (text.size() > kMaxLineBytes) return store::error("sync.protocol", "line longer than the limit");
  // Kept for each thread so that its buffers are reused from line to line. The next parse on the
  // thread overwrites them, so nothing returned may point into them.
  thread_local dom::parser fast;
  dom::element document;
  simdjson::error_code fast_error = fast.parse(text.data(), text.size()).get(document);
  if (fast_error == simdjson::SUCCESS) {
    dom::object top;
    // The size is tested before begin() is dereferenced, since an empty object has no first
    // member. A line with data and a second key falls through and is refused by the key count
    // below.
    if (document.get_object().get(top) == simdjson::SUCCESS && top.size() == 1 && (*top.begin()).key == "data") {
      try {
        return Line{data_line_of((*top.begin()).value)};
      } catch (const Malformed& m) {
        // A data line with a wrong shape ends here and is not given to the second parser.
        return store::error("sync.protocol", m.reason);
      }
    }
  }
  // With exceptions off, bad JSON comes back as a discarded value, which the next line tests.
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return store::error("sync.protocol", "not JSON");
  if (!json.is_object()) return store::error("sync.protocol", "a line must be a JSON object");
  if (json.size() != 1) return store::error("sync.protocol", "a line must have exactly one key, has " + std::to_string(json.size()));
  auto it = json.begin();
  const std::string kind = it.key();
  Json& body = it.value();
  try {
    if (kind == "checkpoint") return Line{checkpoint_of(body)};
    if (kind == "checkpoint_diff") return Line{checkpoint_diff_of(body)};
    // Only a line simdjson refused comes here as data (nesting beyond its depth, numbers beyond
    // 64 bits): refused too, rather than read by a second set of rules.
    if (kind == "data") malformed(std::string("data: ") + simdjson::error_message(fast_error));
    if (kind == "checkpoint_complete") return Line{checkpoint_complete_of(body)};
    if (kind == "partial_checkpoint_complete") return Line{partial_complete_of(body)};
    if (kind == "token_expires_in") return Line{TokenExpiresIn{integer_of(body, "token_expires_in")}};
  } catch (const Malformed& m) {
    return store::error("sync.protocol", m.reason);
  }
  // An unknown kind is a success, with its body dropped unread and its name cut to 64 bytes.
  return Line{UnknownLine{kind.substr(0, 64)}};
}

}  // namespace velmora::sync

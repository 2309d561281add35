/*
 * Takes one JSON request, checks it step by step and hands its arguments to the handler registered
 * for its facility and operation. The first check that fails sends an error reply and ends the
 * request. Handlers read their arguments through the require functions, whose exceptions come back
 * to the dispatcher and become error replies. The handler map has no lock, so registration must
 * not overlap with dispatching.
 */
#include "base/bridge.h"

#include <exception>

namespace velmora::bridge {
namespace {

// Compares without an early exit so that the time taken says nothing about the token.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Any differing bit stays set to the end: 'n' against 'N' is 0x6E ^ 0x4E = 0x20, so the result
  // is non-zero.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

const char* type_name(Json::value_t type) {
  switch (type) {
    case Json::value_t::string: return "a string";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    default: return "a value";
  }
}

// The parser stores 5 as unsigned and -5 as signed, so comparing types directly would refuse one
// of them as an integer. Asking for a float accepts whole numbers as well.
bool type_matches(const Json& value, Json::value_t type) {
  if (type == Json::value_t::number_integer) return value.is_number_integer();
  if (type == Json::value_t::number_float) return value.is_number();
  return value.type() == type;
}

}  // namespace

Dispatcher::Dispatcher(std::string token, std::size_t max_message_bytes)
    : token_(std::move(token)), max_message_bytes_(max_message_bytes) {}

void Dispatcher::add(const std::string& facility, const std::string& op, Handler handler) {
  handlers_[{facility, op}] = std::move(handler);
}

bool Dispatcher::has(const std::string& facility, const std::string& op) const {
  return handlers_.count({facility, op}) != 0;
}

void Dispatcher::dispatch(std::string_view message, Reply reply) const {
  // Checked before parsing, so an oversized message costs no parse.
  if (message.size() > max_message_bytes_) {
    reply(fail("bridge: message too large (" + std::to_string(message.size()) + " bytes, limit " +
               std::to_string(max_message_bytes_) + ")"));
    return;
  }
  Json envelope = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (envelope.is_discarded() || !envelope.is_object()) {
    reply(fail("bridge: malformed message"));
    return;
  }
  // Comes before the operation lookup, so a sender without the token cannot learn which operations
  // exist.
  auto token = envelope.find("token");
  if (token == envelope.end() || !token->is_string() ||
      !same_token(token->get_ref<const std::string&>(), token_)) {
    reply(fail("bridge: message refused"));
    return;
  }
  auto facility = envelope.find("facility");
  auto op = envelope.find("op");
  if (facility == envelope.end() || !facility->is_string() || op == envelope.end() || !op->is_string()) {
    reply(fail("bridge: malformed message"));
    return;
  }
  const auto& facility_name = facility->get_ref<const std::string&>();
  const auto& op_name = op->get_ref<const std::string&>();
  auto handler = handlers_.find(std::pair{facility_name, op_name});
  if (handler == handlers_.end()) {
    reply(fail("bridge: unknown operation " + facility_name + "." + op_name));
    return;
  }
  // Static because arguments below may refer to it; a missing args and a null one both read as an
  // empty object.
  static const Json empty_args = Json::object();
  auto args = envelope.find("args");
  const Json& arguments = args == envelope.end() || args->is_null() ? empty_args : *args;
  if (!arguments.is_object()) {
    reply(fail("bridge: args must be an object"));
    return;
  }
  try {
    // The arguments live only until dispatch returns, so a handler that replies later must copy
    // what it needs. It must also throw only before replying, or the catch blocks would answer a
    // second time.
    handler->second(arguments, reply);
  } catch (const ArgumentError& error) {
    reply(fail(facility_name + "." + op_name + ": " + error.what()));
  } catch (const std::exception& error) {
    reply(fail(facility_name + "." + op_name + ": " + error.what()));
  }
}

// The returned reference points into args and is valid only as long as args is.
const Json& require(const Json& args, const char* name, Json::value_t type) {
  auto it = args.find(name);
  if (it == args.end() || !type_matches(*it, type))
    throw ArgumentError(std::string("argument '") + name + "' must be " + type_name(type));
  return *it;
}

std::string require_string(const Json& args, const char* name) {
  return require(args, name, Json::value_t::string).get<std::string>();
}

}  // namespace velmora::bridge

#pragma once
// The message envelope between the page and the native facilities, independent of the
// transport (the web view's script-message handler in the app, stdin/stdout in test hosts).
//
// A request is one JSON text: {"token": "...", "facility": "db", "op": "execute", "args": {...}}.
// Every request is answered exactly once: an Outcome holding the JSON text of the result,
// or an error text that the page sees as the message of a rejected promise. Nothing is
// dropped silently: a missing token, bad JSON, an unknown facility or operation and an
// oversized message are all answered with an error.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmora::bridge {

using Json = nlohmann::json;

struct Outcome {
  bool ok = false;
  std::string text;  // ok: the result as JSON text; otherwise the error message
};

inline Outcome ok(const Json& value) { return {true, value.dump(-1, ' ', false, Json::error_handler_t::replace)}; }
inline Outcome ok_json_text(std::string json_text) { return {true, std::move(json_text)}; }
inline Outcome ok_null() { return {true, "null"}; }
inline Outcome fail(std::string message) { return {false, std::move(message)}; }

// Called exactly once per request, from any thread; the transport moves it where it must go.
using Reply = std::function<void(Outcome)>;
using Handler = std::function<void(const Json& args, Reply reply)>;

// Native → page events, e.g. ("db.tablesChanged", R"({"tables":["Task"]})"). Callable from any thread.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

inline constexpr std::size_t kDefaultMaxMessageBytes = 32u << 20;

class Dispatcher {
 public:
  explicit Dispatcher(std::string token, std::size_t max_message_bytes = kDefaultMaxMessageBytes);

  // Registers one operation. A second registration of the same pair replaces the first.
  void add(const std::string& facility, const std::string& op, Handler handler);
  bool has(const std::string& facility, const std::string& op) const;

  // Parses and checks the envelope, then runs the handler (which may reply later, from any
  // thread). Errors in the envelope are answered at once, before this returns.
  void dispatch(std::string_view message, Reply reply) const;

 private:
  std::string token_;
  std::size_t max_message_bytes_;
  std::map<std::pair<std::string, std::string>, Handler, std::less<>> handlers_;
};

// Reads a required argument of the expected JSON type; throws ArgumentError otherwise.
// Handlers that let ArgumentError escape get it answered as an error reply by dispatch().
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
const Json& require(const Json& args, const char* name, Json::value_t type);
std::string require_string(const Json& args, const char* name);

}  // namespace velmora::bridge

#pragma once
// Errors as values, one kind for every native library (store, sync, vault). An error has a code,
// short and stable ("store.sql", "sync.checksum_mismatch", "vault.wrong_key"), and a message for
// people (for SQL errors SQLite's own text unchanged). Facilities answer a failure as its text(),
// "code: message", and the page reads the code back from the front of it.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora {

// Who is at fault, which is what a caller needs to know to decide what to do next.
enum class Fault {
  argument,    // the caller asked for something that cannot be done: a bad statement, path or key
  protocol,    // the other side broke the conversation: the server's stream or answers
  local_data,  // what this device holds is damaged or not what it should be
  io,          // the system or the network failed: a file, a socket, a full disk
  internal,    // a state that should not happen; also any code not listed
};

// The fault a code belongs to. Every code the libraries use is listed once, by group, in
// result.cpp; a new code goes there too.
Fault fault_of(std::string_view code);
std::string_view fault_name(Fault fault);

struct Error {
  std::string code;
  std::string message;

  Fault fault() const { return fault_of(code); }
  // "code: message", the one shape in which every facility refuses a call.
  std::string text() const { return code + ": " + message; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace velmora

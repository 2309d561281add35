#pragma once
// Errors of the vault as values: a short stable code ("vault.wrong_key") and a human text.
// The page sees "code: text" as the message of the rejected call.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmora::vault {

struct VaultError {
  std::string code;
  std::string text;
  std::string message() const { return code + ": " + text; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(VaultError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const VaultError& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, VaultError> state_;
};

using Status = Result<std::monostate>;
inline Status success() { return std::monostate{}; }

inline VaultError vault_error(std::string code, std::string text) {
  return VaultError{std::move(code), std::move(text)};
}

}  // namespace velmora::vault

#pragma once
// The vault's errors are the native libraries' one kind (base/result.h), with "vault." codes
// ("vault.wrong_key"). The page sees "code: message" as the message of the rejected call.
#include <string>
#include <utility>

#include "base/result.h"

namespace velmora::vault {

using velmora::Result;
using velmora::Status;
using VaultError = velmora::Error;

inline Status success() { return {}; }

inline VaultError vault_error(std::string code, std::string text) {
  return VaultError{std::move(code), std::move(text)};
}

}  // namespace velmora::vault

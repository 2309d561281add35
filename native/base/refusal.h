#pragma once
// How every facility refuses a call: the error's stable code, a colon and its text for people
// ("vault.wrong_key: …", "store.sql: no such table: Nope"). The page's bridge client reads the
// code back from the front of the message, so a facility never answers a bare text.
#include <string>
#include <string_view>

#include "base/bridge.h"

namespace velmora::bridge {

inline Outcome refusal(std::string_view code, std::string_view message) {
  std::string text;
  text.reserve(code.size() + 2 + message.size());
  text.append(code).append(": ").append(message);
  return fail(std::move(text));
}

}  // namespace velmora::bridge

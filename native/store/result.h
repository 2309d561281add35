#pragma once
// The store's errors are the native libraries' one kind (base/result.h). Store codes are short
// and stable ("store.sql", "store.no_such_transaction"); for SQL errors the message is SQLite's
// own text unchanged.
#include <string>
#include <utility>

#include "base/result.h"

namespace velmora::store {

using velmora::Error;
using velmora::Result;
using velmora::Status;

inline Error error(std::string code, std::string message) { return Error{std::move(code), std::move(message)}; }

}  // namespace velmora::store

#pragma once
// A bridge dispatcher driven over standard input and output, for tests and benchmarks that need
// the real native facilities without a window.
//
//   PROGRAM --data-dir DIR [--token TOKEN]
//
// In:  one request per line, the bridge envelope plus an id:
//        {"id": 1, "token": "...", "facility": "db", "op": "execute", "args": {...}}
// Out: one line per reply or event, in the order they happen:
//        {"id": 1, "ok": true, "result": <result>}
//        {"id": 1, "ok": false, "error": "<text>"}
//        {"event": "db.tablesChanged", "payload": {...}}
// End of input releases what the setup returned (queued work finishes first) and exits.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/bridge.h"

namespace velmora::store {

// Registers the facilities; what it returns is kept alive until input ends.
using LineHostSetup =
    std::function<std::shared_ptr<void>(bridge::Dispatcher&, bridge::EventSink, const std::filesystem::path& data_dir)>;

int run_line_host(int argc, char** argv, std::string_view program, const LineHostSetup& setup);

}  // namespace velmora::store

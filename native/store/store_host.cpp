// store-host: the "db" facility over standard input and output, for tests and benchmarks that
// need the real native store without a window.
//
//   store-host --data-dir DIR [--token TOKEN]
//
// In:  one request per line, the bridge envelope plus an id:
//        {"id": 1, "token": "store-host", "facility": "db", "op": "execute", "args": {...}}
// Out: one line per reply or event, in the order they happen:
//        {"id": 1, "ok": true, "result": <result>}
//        {"id": 1, "ok": false, "error": "<text>"}
//        {"event": "db.tablesChanged", "payload": {...}}
// End of input closes the databases (queued work finishes first) and exits.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "base/bridge.h"
#include "store/db_facility.h"
#include "store/value.h"

namespace {

std::mutex output_mutex;

// Written in pieces, so a large result is not copied once more just to frame it.
void write_line(std::string_view head, std::string_view body = {}, std::string_view tail = {}) {
  std::lock_guard lock(output_mutex);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: store-host --data-dir DIR [--token TOKEN]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  std::string token = "store-host";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else if (arg == "--token" && i + 1 < argc) token = argv[++i];
    else return usage();
  }
  if (data_dir.empty()) return usage();

  {
    velmora::bridge::Dispatcher dispatcher(token);
    auto registry = velmora::store::register_db_facility(
        dispatcher,
        [](std::string_view event, std::string payload) {
          std::string line = "{\"event\":";
          velmora::store::append_json_string(line, event);
          line += ",\"payload\":" + payload + "}";
          write_line(line);
        },
        data_dir);

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      auto message = velmora::bridge::Json::parse(line, nullptr, false);
      std::string id = "null";
      if (!message.is_discarded() && message.is_object() && message.contains("id")) id = message["id"].dump();
      dispatcher.dispatch(line, [id](velmora::bridge::Outcome outcome) {
        if (outcome.ok) {
          write_line("{\"id\":" + id + ",\"ok\":true,\"result\":", outcome.text, "}");
        } else {
          std::string reply = "{\"id\":" + id + ",\"ok\":false,\"error\":";
          velmora::store::append_json_string(reply, outcome.text);
          write_line(reply, "}");
        }
      });
    }
    // The dispatcher's handlers hold the registry too; both go here, joining the database threads.
  }
  return 0;
}

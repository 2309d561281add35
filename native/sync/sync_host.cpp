// sync-host: the "db" facility with its sync operations over standard input and output, for the
// cross-process tests and the benchmark that play the page against a real velmora-server.
//
//   sync-host --data-dir DIR [--token TOKEN]
//
// The same line protocol as store-host: requests {"id", "token", "facility", "op", "args"} in,
// replies {"id", "ok", "result" | "error"} and events {"event", "payload"} out, one per line.
// End of input stops the sync clients, closes the databases and exits.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "base/bridge.h"
#include "store/db_facility.h"
#include "store/value.h"
#include "sync/sync_facility.h"

namespace {

std::mutex output_mutex;

void write_line(std::string_view head, std::string_view body = {}, std::string_view tail = {}) {
  std::lock_guard lock(output_mutex);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: sync-host --data-dir DIR [--token TOKEN]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  std::string token = "sync-host";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else if (arg == "--token" && i + 1 < argc) token = argv[++i];
    else return usage();
  }
  if (data_dir.empty()) return usage();

  {
    velmora::bridge::Dispatcher dispatcher(token);
    velmora::bridge::EventSink events = [](std::string_view event, std::string payload) {
      std::string line = "{\"event\":";
      velmora::store::append_json_string(line, event);
      line += ",\"payload\":" + payload + "}";
      write_line(line);
    };
    auto registry = velmora::store::register_db_facility(dispatcher, events, data_dir);
    auto clients = velmora::sync::register_sync_ops(dispatcher, events, registry);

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
  }
  return 0;
}

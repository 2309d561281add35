/*
 * Serves a dispatcher over standard input and output, one JSON message per line. Requests are read
 * in a loop until input ends, while replies and events are written as they come, possibly from
 * other threads and out of order. Each reply therefore repeats its request's id.
 */
#include "store/line_host.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "store/value.h"

namespace velmora::store {
namespace {

// Held for a whole line, newline included, so that pieces of two messages never mix.
std::mutex output_mutex;

// Written in pieces, so a large result is not copied once more just to frame it.
void write_line(std::string_view head, std::string_view body = {}, std::string_view tail = {}) {
  std::lock_guard lock(output_mutex);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered, so without the flush a reader could wait for a finished reply.
  std::fflush(stdout);
}

}  // namespace

int run_line_host(int argc, char** argv, std::string_view program, const LineHostSetup& setup) {
  std::string data_dir;
  std::string token(program);
  bool misused = false;
  for (int i = 1; i < argc && !misused; ++i) {
    std::string arg = argv[i];
    // An option without its value falls through to misuse, as when --data-dir comes last.
    if (arg == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else if (arg == "--token" && i + 1 < argc) token = argv[++i];
    else misused = true;
  }
  if (misused || data_dir.empty()) {
    std::fprintf(stderr, "usage: %.*s --data-dir DIR [--token TOKEN]\n", static_cast<int>(program.size()),
                 program.data());
    return 2;
  }

  bridge::Dispatcher dispatcher(token);
  bridge::EventSink events = [](std::string_view event, std::string payload) {
    std::string line = "{\"event\":";
    append_json_string(line, event);
    line += ",\"payload\":" + payload + "}";
    write_line(line);
  };
  std::shared_ptr<void> facilities = setup(dispatcher, events, data_dir);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // Parsed here only for the id; the dispatcher gets the raw line, even a malformed one, whose
    // reply carries id null. Keeping the id as JSON text leaves 7 a number and "7" a string.
    auto message = bridge::Json::parse(line, nullptr, false);
    std::string id = "null";
    if (!message.is_discarded() && message.is_object() && message.contains("id")) id = message["id"].dump();
    dispatcher.dispatch(line, [id](bridge::Outcome outcome) {
      if (outcome.ok) {
        write_line("{\"id\":" + id + ",\"ok\":true,\"result\":", outcome.text, "}");
      } else {
        std::string reply = "{\"id\":" + id + ",\"ok\":false,\"error\":";
        append_json_string(reply, outcome.text);
        write_line(reply, "}");
      }
    });
  }
  // The dispatcher's handlers hold the facilities too; both go here, joining their threads.
  facilities.reset();
  return 0;
}

}  // namespace velmora::store

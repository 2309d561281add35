// store-host: the "db" facility over standard input and output (the line protocol of
// store/line_host.h), for tests and benchmarks that need the real native store without a window.
//
//   store-host --data-dir DIR [--token TOKEN]
#include "store/db_facility.h"
#include "store/line_host.h"

int main(int argc, char** argv) {
  return velmora::store::run_line_host(
      argc, argv, "store-host",
      [](velmora::bridge::Dispatcher& dispatcher, velmora::bridge::EventSink events, const std::filesystem::path& dir) {
        return std::shared_ptr<void>(velmora::store::register_db_facility(dispatcher, std::move(events), dir));
      });
}

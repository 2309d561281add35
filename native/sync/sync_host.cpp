// sync-host: the "db" facility with its sync operations over standard input and output (the line
// protocol of store/line_host.h), for the cross-process tests and the benchmark that play the page
// against a real velmora-server. End of input stops the sync clients, closes the databases and exits.
//
//   sync-host --data-dir DIR [--token TOKEN]
#include <utility>

#include "store/db_facility.h"
#include "store/line_host.h"
#include "sync/sync_facility.h"

int main(int argc, char** argv) {
  return velmora::store::run_line_host(
      argc, argv, "sync-host",
      [](velmora::bridge::Dispatcher& dispatcher, velmora::bridge::EventSink events, const std::filesystem::path& dir) {
        auto registry = velmora::store::register_db_facility(dispatcher, events, dir);
        auto clients = velmora::sync::register_sync_ops(dispatcher, std::move(events), registry);
        struct Held {  // members go in reverse: the clients first, then the databases they write to
          std::shared_ptr<velmora::store::Registry> registry;
          std::shared_ptr<velmora::sync::SyncClients> clients;
        };
        return std::shared_ptr<void>(std::make_shared<Held>(Held{registry, clients}));
      });
}

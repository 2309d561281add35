#pragma once
// Copies the WAL of the sync connection's database into the file on a thread of its own, through
// a connection of its own: the same passive checkpoint the applier would run after a commit (it
// never waits for readers or for the writer, and copies only committed pages), while the sync
// thread goes on with the next lines or the apply. A first download fills the WAL with about
// 100 MB; copying it took the sync thread a tenth of a second at every 16 MiB, one of them between
// the last data line and the apply.
#include <atomic>
#include <string>

#include "store/sqlite.h"
#include "store/worker.h"

namespace velmora::sync {

class WalCopier {
 public:
  explicit WalCopier(std::string path);
  ~WalCopier() = default;  // finishes the copy under way and one asked for
  WalCopier(const WalCopier&) = delete;
  WalCopier& operator=(const WalCopier&) = delete;

  // A copy as soon as the thread is free; requests made before it begins come to one copy.
  void request();
  // Returns once no copy is asked for or under way.
  void wait_idle();

 private:
  void copy();  // on the worker's thread

  const std::string path_;
  store::ConnectionHandle db_;  // opened at the first copy; used on the worker's thread only
  std::atomic<bool> asked_{false};
  store::Worker worker_;  // last: its thread has stopped before the connection closes
};

}  // namespace velmora::sync

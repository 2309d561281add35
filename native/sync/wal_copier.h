#pragma once
// Copies the WAL of the sync connection's database into the file on a thread of its own, through
// a connection of its own: the same passive checkpoint the applier would run after a commit (it
// never waits for readers or for the writer, and copies only committed pages), while the sync
// thread goes on with the next lines or the apply. A first download fills the WAL with about
// 100 MB; copying it took the sync thread a tenth of a second at every 16 MiB, one of them between
// the last data line and the apply.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::sync {

class WalCopier {
 public:
  explicit WalCopier(std::string path);
  ~WalCopier();  // waits for a copy under way; one asked for and not begun is dropped
  WalCopier(const WalCopier&) = delete;
  WalCopier& operator=(const WalCopier&) = delete;

  // A copy as soon as the thread is free; requests made meanwhile come to one copy.
  void request();
  // Returns once no copy is asked for or under way.
  void wait_idle();
  // Copies finished (including any that failed, logged), for tests and figures.
  std::int64_t copies() const;

 private:
  void run();

  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool asked_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::int64_t copies_ = 0;
  std::thread thread_;  // last: started once the rest is set
};

}  // namespace velmora::sync

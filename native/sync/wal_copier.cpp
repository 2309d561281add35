#include "sync/wal_copier.h"

#include <future>

#include "base/log.h"

namespace velmora::sync {

WalCopier::WalCopier(std::string path) : path_(std::move(path)), worker_("wal-copy") {}

void WalCopier::request() {
  if (asked_.exchange(true)) return;  // a copy asked for and not begun yet covers this one too
  worker_.post([this] {
    asked_ = false;
    copy();
  });
}

void WalCopier::wait_idle() {
  // The worker runs its tasks in order: this one comes after every copy asked for so far.
  std::promise<void> done;
  worker_.post([&done] { done.set_value(); });
  done.get_future().wait();
}

void WalCopier::copy() {
  if (!db_) {
    auto opened = store::open_connection(path_);
    if (!opened) {
      log::warn("sync", "the WAL copier could not open the database: " + opened.error().message);
      return;
    }
    db_ = std::move(opened.value());
  }
  int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Busy: another connection was copying; what is left waits for the next request.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) log::warn("sync", std::string("copying the WAL: ") + sqlite3_errmsg(db_.get()));
}

}  // namespace velmora::sync

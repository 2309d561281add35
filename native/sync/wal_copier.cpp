#include "sync/wal_copier.h"

#include "base/log.h"
#include "store/sqlite.h"

namespace velmora::sync {

WalCopier::WalCopier(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

WalCopier::~WalCopier() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WalCopier::request() {
  {
    std::lock_guard lock(mutex_);
    asked_ = true;
  }
  wake_.notify_one();
}

void WalCopier::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return stop_ || (!asked_ && !busy_); });
}

std::int64_t WalCopier::copies() const {
  std::lock_guard lock(mutex_);
  return copies_;
}

void WalCopier::run() {
  store::ConnectionHandle db;  // opened at the first copy, on this thread, and closed on it
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || asked_; });
    if (stop_) break;
    asked_ = false;
    busy_ = true;
    lock.unlock();
    if (!db) {
      auto opened = store::open_connection(path_);
      if (opened) db = std::move(opened.value());
      else log::warn("sync", "the WAL copier could not open the database: " + opened.error().message);
    }
    if (db) {
      int rc = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      // Busy: another connection was copying; what is left waits for the next request.
      if (rc != SQLITE_OK && rc != SQLITE_BUSY) log::warn("sync", std::string("copying the WAL: ") + sqlite3_errmsg(db.get()));
    }
    lock.lock();
    busy_ = false;
    ++copies_;
    if (!asked_) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
  lock.unlock();
  db.reset();
}

}  // namespace velmora::sync

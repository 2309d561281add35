/*
 * Hands out one shared Database per file name and passes each database's commits on to the
 * registry's listeners. open() checks the name, reuses or creates the object under mutex_, and
 * hooks in a callback that reads the current listener list under a separate mutex.
 */
#include "store/registry.h"

namespace velmora::store {

bool valid_file_name(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

Registry::Registry(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)),
      listeners_(std::make_shared<std::vector<Listener>>()),
      listeners_mutex_(std::make_shared<std::mutex>()) {}

Registry::~Registry() {
  // Databases join their threads here, while the listener list they may still call is alive.
  std::lock_guard lock(mutex_);
  databases_.clear();
}

void Registry::add_listener(Listener listener) {
  std::lock_guard lock(*listeners_mutex_);
  // A new list replaces the old one because a committing thread may still be walking that one
  // without the lock. Databases already open see the change at their next commit.
  auto next = std::make_shared<std::vector<Listener>>(*listeners_);
  next->push_back(std::move(listener));
  listeners_ = std::move(next);
}

Result<std::shared_ptr<Database>> Registry::open(const std::string& file_name, const Schema& schema) {
  if (!valid_file_name(file_name))
    return error("store.bad_file_name", "'" + file_name + "' is not a plain database file name");
  // Held from lookup to insertion, so two threads opening the same name get the same object.
  std::lock_guard lock(mutex_);
  if (auto it = databases_.find(file_name); it != databases_.end()) {
    if (!(it->second->schema() == schema))
      return error("store.schema_mismatch", file_name + " is already open with another schema");
    return it->second;
  }
  auto database = std::make_shared<Database>(data_dir_ / file_name, schema);
  Database* raw = database.get();
  auto listeners_mutex = listeners_mutex_;
  auto* listeners = &listeners_;
  // The registry outlives its databases (it owns them), so the listener list can be reached here.
  database->add_commit_listener([raw, listeners, listeners_mutex](const CommitInfo& info) {
    std::shared_ptr<std::vector<Listener>> current;
    {
      std::lock_guard lock(*listeners_mutex);
      current = *listeners;
    }
    // Called outside the lock, so a listener may itself add another without deadlock.
    for (auto& listener : *current) listener(*raw, info);
  });
  databases_.emplace(file_name, database);
  return database;
}

std::shared_ptr<Database> Registry::find(const std::string& file_name) const {
  std::lock_guard lock(mutex_);
  auto it = databases_.find(file_name);
  return it == databases_.end() ? nullptr : it->second;
}

}  // namespace velmora::store

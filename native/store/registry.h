#pragma once
// The open databases of this process, one object per file name in the data directory. Opening the
// same file again returns the same object. Databases stay open until the registry is destroyed.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/database.h"

namespace velmora::store {

class Registry {
 public:
  using Listener = std::function<void(const Database&, const CommitInfo&)>;

  explicit Registry(std::filesystem::path data_dir);
  ~Registry();

  // A plain file name ("velmora-<workspace>.db"): letters, digits, '.', '_' and '-', not starting
  // with '.', at most 128 characters; anything else (paths, "..") is refused. Returns at once;
  // the file is opened on the database's own thread (Database::ready tells when).
  // store.schema_mismatch when the file is already open with another schema.
  Result<std::shared_ptr<Database>> open(const std::string& file_name, const Schema& schema);
  std::shared_ptr<Database> find(const std::string& file_name) const;

  // Told of every commit of every database in the registry, from the committing thread.
  void add_listener(Listener listener);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Database>> databases_;
  std::shared_ptr<std::vector<Listener>> listeners_;  // copied on write; read without the lock
  std::shared_ptr<std::mutex> listeners_mutex_;
};

bool valid_file_name(const std::string& name);

}  // namespace velmora::store

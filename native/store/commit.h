#pragma once
// What a commit changed, as a database reports it to its listeners, and the narrow view of a
// database that the sync applier writes through (ApplierHost), so that the two headers do not
// need each other.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/schema.h"

namespace velmora::store {

enum class CommitSource { local, applier, queue };

struct CommitInfo {
  CommitSource source = CommitSource::local;
  std::vector<std::string> tables;  // visible tables whose rows changed, sorted
  std::int64_t queued = 0;          // upload-queue entries added by this commit
  std::int64_t removed = 0;         // upload-queue entries removed (complete, applier clear)
};

// All an Applier needs of its database: the schema, which tables the page sees (the synchronised
// ones), and where to report what a commit changed.
class ApplierHost {
 public:
  virtual const Schema& schema() const = 0;
  virtual bool is_visible(std::string_view table) const = 0;
  virtual void notify(const CommitInfo& info) = 0;

 protected:
  ~ApplierHost() = default;
};

}  // namespace velmora::store

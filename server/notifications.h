#pragma once
// Notifications live on the server only (they are not a synced table). Each belongs to one
// `User` row, that is to one member of one workspace.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/sql.h"

namespace velmora::server {

struct NewNotification {
  std::string user_id;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> link;  // a path such as /deals/<id>
};

class Notifications {
 public:
  explicit Notifications(Database& db) : db_(db) {}

  std::string add(const NewNotification& notification, const std::string& created_at);
  // {"items": [...newest first, at most `limit`], "unread": n}
  nlohmann::json list(const std::string& user_id, int limit = 100);
  // Marks one notification of this user read; false when the user has no such notification.
  bool mark_read(const std::string& user_id, const std::string& id);
  void mark_all_read(const std::string& user_id);

 private:
  Database& db_;
};

}  // namespace velmora::server

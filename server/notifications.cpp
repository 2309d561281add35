/*
 * Stores notifications for users in one SQLite table and gives them back as JSON. Rows start
 * unread, list() reports the newest ones with an unread count, and the two mark methods set
 * is_read. Statements come from the Database's cache, keyed by SQL text, so a query stopped before
 * its last row is reset before the method goes on.
 */
#include "server/notifications.h"

#include "server/crypto.h"

namespace velmora::server {

std::string Notifications::add(const NewNotification& n, const std::string& created_at) {
  const std::string id = uuid_v4();
  db_.query("INSERT INTO notification (id, user_id, title, body, link, is_read, created_at) VALUES (?, ?, ?, ?, ?, 0, ?)")
      .bind(1, id)
      .bind(2, n.user_id)
      .bind(3, n.title)
      .bind(4, n.body)
      .bind(5, n.link)
      .bind(6, created_at)
      .run();
  return id;
}

nlohmann::json Notifications::list(const std::string& user_id, int limit) {
  // rowid settles equal timestamps in favour of the later insert.
  auto& q = db_.query(
      "SELECT id, title, body, link, is_read, created_at FROM notification WHERE user_id = ? "
      "ORDER BY created_at DESC, rowid DESC LIMIT ?");
  q.bind(1, user_id).bind(2, limit);
  nlohmann::json items = nlohmann::json::array();
  while (q.step()) {
    nlohmann::json item = {{"id", q.text(0)},
                           {"title", q.text(1)},
                           {"body", nullptr},
                           {"link", nullptr},
                           {"isRead", q.int64(4) != 0},
                           {"createdAt", q.text(5)}};
    if (!q.is_null(2)) item["body"] = q.text(2);
    if (!q.is_null(3)) item["link"] = q.text(3);
    items.push_back(std::move(item));
  }
  // Not bound by `limit`: with 150 unread rows and a limit of 100, `items` has 100 entries and
  // `unread` is 150.
  auto& count = db_.query("SELECT count(*) FROM notification WHERE user_id = ? AND is_read = 0");
  count.bind(1, user_id);
  const std::int64_t unread = count.step() ? count.int64(0) : 0;
  count.reset();
  return {{"items", std::move(items)}, {"unread", unread}};
}

bool Notifications::mark_read(const std::string& user_id, const std::string& id) {
  auto& exists = db_.query("SELECT 1 FROM notification WHERE id = ? AND user_id = ?");
  exists.bind(1, id).bind(2, user_id);
  const bool found = exists.step();
  // The step stopped on a row; without the reset the statement would stay active and keep its read
  // open.
  exists.reset();
  if (found) db_.query("UPDATE notification SET is_read = 1 WHERE id = ?").bind(1, id).run();
  return found;
}

void Notifications::mark_all_read(const std::string& user_id) {
  db_.query("UPDATE notification SET is_read = 1 WHERE user_id = ? AND is_read = 0").bind(1, user_id).run();
}

}  // namespace velmora::server

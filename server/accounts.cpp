/*
 * Keeps organizations, accounts, memberships and sessions in SQL tables and joins them with the
 * synced User rows of the row store. A sign-in runs from find_account through default_user to
 * open_session; a later request brings its token to find_session, and session_user then supplies
 * the name, role and organization. The member table says who belongs where, but the User row
 * decides whether that membership still counts, so lookups that admit someone end in usable().
 */
#include "server/accounts.h"

#include <array>

#include "server/clock.h"
#include "server/crypto.h"

namespace velmora::server {
namespace {

// A missing, null or non-string column gives an empty string, where a direct get of a string would
// throw on the wrong type.
std::string text_field(const Json& row, const char* name) {
  const auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a numeric zero switches a member off. A row without isActive, or with a non-numeric value
// there, still counts as active; a missing row or one without data does not.
bool usable(const std::optional<StoredRow>& user) {
  if (!user || !user->data) return false;
  const auto active = user->data->find("isActive");
  return active == user->data->end() || !active->is_number() || active->get<double>() != 0;
}

// The hash must give the same result each time, because find_session looks the token up by
// equality. A plain SHA-256 suffices since the token is 32 random bytes, not a guessable password.
std::string token_hash(const std::string& token) { return hex_encode(sha256(token)); }

}  // namespace

Json SessionUser::to_json() const {
  return {{"id", id},       {"email", email}, {"name", name}, {"organizationId", organization_id},
          {"organizationName", organization_name}, {"role", role}};
}

void Accounts::create_organization(const std::string& id, const std::string& name) {
  db_.query("INSERT INTO organization (id, name, created_at) VALUES (?, ?, ?)")
      .bind(1, id)
      .bind(2, name)
      .bind(3, now_iso())
      .run();
}

std::string Accounts::create_account(const std::string& email, const std::string& password) {
  // The id is made here rather than by the database, so it can be returned without reading the row
  // back.
  const std::string id = uuid_v4();
  db_.query("INSERT INTO account (id, email, password_hash, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, email)
      .bind(3, hash_password(password))
      .bind(4, now_iso())
      .run();
  return id;
}

void Accounts::add_member(const std::string& account_id, const std::string& organization_id,
                          const std::string& user_id) {
  db_.query("INSERT INTO member (user_id, account_id, organization_id) VALUES (?, ?, ?)")
      .bind(1, user_id)
      .bind(2, account_id)
      .bind(3, organization_id)
      .run();
}

std::optional<AccountSecret> Accounts::find_account(const std::string& email) {
  auto& q = db_.query("SELECT id, password_hash FROM account WHERE email = ?");
  q.bind(1, email);
  if (!q.step()) return std::nullopt;
  // Both columns are copied out before reset(), which ends the row they are read from.
  AccountSecret secret{q.text(0), q.text(1)};
  q.reset();
  return secret;
}

std::optional<std::string> Accounts::default_user(const std::string& account_id) {
  // The comparison yields 1 for the remembered workspace and 0 for others, so it sorts first. With
  // rowids 1, 2, 3 and the third remembered, the order is 3, 1, 2; with none remembered, it is
  // rowid order.
  auto& q = db_.query(
      "SELECT m.user_id FROM member m JOIN account a ON a.id = m.account_id WHERE m.account_id = ? "
      "ORDER BY (m.user_id = a.last_user_id) DESC, m.rowid");
  q.bind(1, account_id);
  // The ids are collected first, so this statement has run to its end before rows_.find makes its
  // own lookups.
  std::vector<std::string> candidates;
  while (q.step()) candidates.push_back(q.text(0));
  // A remembered workspace whose member was switched off is passed over, and the next usable
  // membership is taken.
  for (const auto& user_id : candidates)
    if (usable(rows_.find("User", user_id))) return user_id;
  return std::nullopt;
}

bool Accounts::is_linked(const std::string& account_id, const std::string& user_id) {
  auto& q = db_.query("SELECT 1 FROM member WHERE account_id = ? AND user_id = ?");
  q.bind(1, account_id).bind(2, user_id);
  const bool member = q.step();
  q.reset();
  return member && usable(rows_.find("User", user_id));
}

// Does not check that the user id belongs to the account: switch_workspace calls is_linked first,
// and default_user only uses the value to rank real memberships.
void Accounts::remember_workspace(const std::string& account_id, const std::string& user_id) {
  db_.query("UPDATE account SET last_user_id = ? WHERE id = ?").bind(1, user_id).bind(2, account_id).run();
}

std::string Accounts::open_session(const std::string& account_id, const std::string& user_id) {
  const std::int64_t now = now_seconds();
  // Expired sessions are cleared at each new sign-in. The boundary matches find_session: opened at
  // 1000 with a lifetime of 3600, a session is valid at 4599 and over at 4600.
  db_.query("DELETE FROM session WHERE expires_at <= ?").bind(1, now).run();
  const std::string token = base64url_encode(random_bytes(32));
  db_.query("INSERT INTO session (token_hash, account_id, user_id, created_at, expires_at) VALUES (?, ?, ?, ?, ?)")
      .bind(1, token_hash(token))
      .bind(2, account_id)
      .bind(3, user_id)
      .bind(4, now)
      .bind(5, now + session_ttl_)
      .run();
  return token;
}

std::optional<Session> Accounts::find_session(const std::string& token) {
  // A real token is about 43 characters long, so anything empty or far longer is turned away
  // before hashing or touching the database.
  if (token.empty() || token.size() > 256) return std::nullopt;
  auto& q = db_.query("SELECT account_id, user_id FROM session WHERE token_hash = ? AND expires_at > ?");
  q.bind(1, token_hash(token)).bind(2, now_seconds());
  if (!q.step()) return std::nullopt;
  Session session{q.text(0), q.text(1)};
  q.reset();
  if (!is_linked(session.account_id, session.user_id)) {
    // The member was switched off or removed: the session is over for good, and switching the
    // member on again does not bring it back.
    db_.query("DELETE FROM session WHERE user_id = ?").bind(1, session.user_id).run();
    return std::nullopt;
  }
  return session;
}

std::optional<SessionUser> Accounts::session_user(const std::string& user_id) {
  auto& q = db_.query(
      "SELECT m.organization_id, o.name, a.email FROM member m JOIN organization o ON o.id = m.organization_id "
      "JOIN account a ON a.id = m.account_id WHERE m.user_id = ?");
  q.bind(1, user_id);
  if (!q.step()) return std::nullopt;
  // The values follow the field order of SessionUser, not the column order of the query. Name and
  // role stay empty until the User row is read below.
  SessionUser user{user_id, q.text(2), "", q.text(0), q.text(1), ""};
  q.reset();
  const auto row = rows_.find("User", user_id);
  if (!usable(row)) return std::nullopt;
  user.name = text_field(*row->data, "name");
  user.role = text_field(*row->data, "role");
  // The e-mail in the User row wins over the account's; the account's remains when the row has
  // none.
  if (const std::string email = text_field(*row->data, "email"); !email.empty()) user.email = email;
  return user;
}

Json Accounts::workspaces(const std::string& account_id) {
  auto& q = db_.query(
      "SELECT m.user_id, m.organization_id, o.name FROM member m JOIN organization o ON o.id = m.organization_id "
      "WHERE m.account_id = ? ORDER BY m.rowid");
  q.bind(1, account_id);
  std::vector<std::array<std::string, 3>> memberships;
  while (q.step()) memberships.push_back({q.text(0), q.text(1), q.text(2)});
  Json list = Json::array();
  for (const auto& [user_id, organization_id, name] : memberships) {
    const auto row = rows_.find("User", user_id);
    // Unusable memberships are left out, so the list offers no workspace that is_linked would
    // refuse.
    if (!usable(row)) continue;
    list.push_back({{"userId", user_id},
                    {"organizationId", organization_id},
                    {"organizationName", name},
                    {"role", text_field(*row->data, "role")}});
  }
  return list;
}

}  // namespace velmora::server

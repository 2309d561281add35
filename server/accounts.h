#pragma once
// Accounts, workspace memberships and sessions.
//
// An account is one e-mail address with one password. It may be a member of several
// workspaces; in each it has its own `User` row (a synced row of that workspace), whose id
// is the user id the session and the sync token carry. A membership whose `User` row is
// gone or switched off (`isActive` = 0) cannot be signed into.
//
// Session tokens are 32 random bytes (base64url); only their SHA-256 is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/sql.h"
#include "server/store.h"

namespace velmora::server {

struct SessionUser {
  std::string id;
  std::string email;
  std::string name;
  std::string organization_id;
  std::string organization_name;
  std::string role;

  Json to_json() const;
};

struct Session {
  std::string account_id;
  std::string user_id;
};

struct AccountSecret {
  std::string account_id;
  std::string password_hash;
};

class Accounts {
 public:
  Accounts(Database& db, RowStore& rows, std::int64_t session_ttl_seconds)
      : db_(db), rows_(rows), session_ttl_(session_ttl_seconds) {}

  void create_organization(const std::string& id, const std::string& name);
  // Returns the account id; the password is hashed here.
  std::string create_account(const std::string& email, const std::string& password);
  void add_member(const std::string& account_id, const std::string& organization_id, const std::string& user_id);

  std::optional<AccountSecret> find_account(const std::string& email);
  // The workspace a sign-in opens: the one last switched to, else the first membership.
  std::optional<std::string> default_user(const std::string& account_id);
  bool is_linked(const std::string& account_id, const std::string& user_id);
  void remember_workspace(const std::string& account_id, const std::string& user_id);

  // Returns the new session token (shown once, never stored in clear).
  std::string open_session(const std::string& account_id, const std::string& user_id);
  std::optional<Session> find_session(const std::string& token);

  std::optional<SessionUser> session_user(const std::string& user_id);
  // [{userId, organizationId, organizationName, role}] of the account's usable memberships.
  Json workspaces(const std::string& account_id);

 private:
  Database& db_;
  RowStore& rows_;
  std::int64_t session_ttl_;
};

}  // namespace velmora::server

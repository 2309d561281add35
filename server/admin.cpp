/*
 * Runs the two member commands of the command line against the server's database. Each one parses
 * its flags, checks them before opening a transaction, and then writes the synced User row through
 * the row store and the account tables beside it, so that both change together at commit. The
 * result is an exit code: 0 when done, 2 from fail() for bad arguments or a refused change.
 */
#include "server/admin.h"

#include <iostream>
#include <set>

#include "server/app.h"
#include "server/clock.h"
#include "server/crypto.h"

namespace velmora::server {
namespace {

int fail(const std::string& message) {
  std::cerr << "velmora-server: " << message << "\n";
  return 2;
}

// set-member: the member columns that clients may not upload (role, active), changed here.
int set_member(App& app, const std::vector<std::string>& args) {
  std::string email, workspace, role, active;
  // Index 0 holds the command name. Each round takes a flag and its value, so a flag at the end
  // with no value is refused before the read past it. A repeated flag keeps its last value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return fail(flag + " needs a value");
    const std::string& value = args[++i];
    if (flag == "--email") email = value;
    else if (flag == "--workspace") workspace = value;
    else if (flag == "--role") role = value;
    else if (flag == "--active") active = value;
    else return fail("set-member: unknown option " + flag);
  }
  // An empty string stands for an option not given, so passing an empty role changes nothing about
  // the role.
  if (email.empty() || workspace.empty() || (role.empty() && active.empty()))
    return fail("set-member needs --email, --workspace and --role or --active");
  static const std::set<std::string> roles = {"OWNER", "ADMIN", "MANAGER", "EXECUTOR", "PROJECT_MEMBER"};
  if (!role.empty() && !roles.count(role)) return fail("--role must be one of OWNER, ADMIN, MANAGER, EXECUTOR, PROJECT_MEMBER");
  if (!active.empty() && active != "0" && active != "1") return fail("--active must be 0 or 1");

  Database& db = app.database();
  Transaction transaction(db);
  auto& q = db.query(
      "SELECT m.user_id, m.organization_id FROM member m JOIN account a ON a.id = m.account_id"
      " JOIN organization o ON o.id = m.organization_id WHERE a.email = ? AND o.name = ?");
  q.bind(1, email).bind(2, workspace);
  if (!q.step()) {
    q.reset();
    return fail(email + " is not a member of " + workspace);
  }
  // Both ids are copied before the reset, as they are needed for the writes below.
  const std::string user_id = q.text(0);
  const std::string organization_id = q.text(1);
  q.reset();
  const auto row = app.rows().find("User", user_id);
  if (!row || !row->data) return fail(email + " has no member record in " + workspace);
  // Starts from a copy of the whole row, so that columns not named on the command line are written
  // back unchanged.
  Json data = *row->data;
  if (!role.empty()) data["role"] = role;
  // Stored as a number because usable() in accounts.cpp ignores non-numeric values: the text "0"
  // would leave the member active.
  if (!active.empty()) data["isActive"] = active == "1" ? 1 : 0;
  app.rows().put(organization_id, "User", user_id, data, &row);
  // Ends the member's sessions in the same transaction that switches them off. A role change needs
  // no such step, since session_user reads the role from the row on each call.
  if (active == "0") db.query("DELETE FROM session WHERE user_id = ?").bind(1, user_id).run();
  transaction.commit();
  // Empties the row store's list of touched buckets; unlike App::upload, this command does not
  // pass them to the sync service.
  app.rows().take_touched_buckets();
  std::cerr << "velmora-server: " << email << " in " << workspace << " updated\n";
  return 0;
}

}  // namespace

// Handles add-member itself and passes set-member on; an empty argument list gets the same refusal
// as an unknown command.
int run_admin_command(App& app, const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "set-member") return set_member(app, args);
  if (args.empty() || args[0] != "add-member") return fail("unknown command; the commands are add-member and set-member");
  std::string email, name, workspace, role;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return fail(flag + " needs a value");
    const std::string& value = args[++i];
    if (flag == "--email") email = value;
    else if (flag == "--name") name = value;
    else if (flag == "--workspace") workspace = value;
    else if (flag == "--role") role = value;
    else return fail("add-member: unknown option " + flag);
  }
  if (email.empty() || name.empty() || workspace.empty())
    return fail("add-member needs --email, --name and --workspace");
  static const std::set<std::string> roles = {"OWNER", "ADMIN", "MANAGER", "EXECUTOR", "PROJECT_MEMBER"};
  if (!role.empty() && !roles.count(role)) return fail("--role must be one of OWNER, ADMIN, MANAGER, EXECUTOR, PROJECT_MEMBER");

  Database& db = app.database();
  Transaction transaction(db);
  std::string organization_id;
  {
    // Workspaces are found by exact name, so a name spelled differently creates a new one.
    auto& q = db.query("SELECT id FROM organization WHERE name = ?");
    q.bind(1, workspace);
    if (q.step()) organization_id = q.text(0);
    q.reset();
  }
  // Must be noted before the new id is filled in below, as an empty id is the only sign that the
  // workspace did not exist. It later picks the default role and the closing message.
  const bool new_workspace = organization_id.empty();
  if (new_workspace) {
    organization_id = uuid_v4();
    app.accounts().create_organization(organization_id, workspace);
  }
  std::string account_id;
  if (const auto account = app.accounts().find_account(email)) {
    account_id = account->account_id;
    // An account may join several workspaces but each only once; a second add is refused here
    // before any User row is written.
    auto& q = db.query("SELECT 1 FROM member WHERE account_id = ? AND organization_id = ?");
    q.bind(1, account_id).bind(2, organization_id);
    const bool member = q.step();
    q.reset();
    if (member) return fail(email + " is already a member of " + workspace);
  } else {
    std::string password;
    // Read only for a new account; an existing one keeps its password. If the input has ended, the
    // password stays empty and the length check refuses it.
    std::getline(std::cin, password);
    if (password.size() < 8) return fail("the password (first line of standard input) needs at least 8 characters");
    account_id = app.accounts().create_account(email, password);
  }
  // A given role wins. Otherwise the first member of a new workspace becomes its OWNER, and
  // someone joining an existing one becomes EXECUTOR.
  if (role.empty()) role = new_workspace ? "OWNER" : "EXECUTOR";
  // A fresh user id for each membership: one account has a different one in every workspace. The
  // User row and the member entry must carry the same id, since default_user and is_linked look
  // the row up by it.
  const std::string user_id = uuid_v4();
  app.rows().put(organization_id, "User", user_id,
                 Json{{"name", name}, {"email", email}, {"role", role}, {"isActive", 1}, {"organizationId", organization_id}});
  app.accounts().add_member(account_id, organization_id, user_id);
  transaction.commit();
  app.rows().take_touched_buckets();
  std::cerr << "velmora-server: " << email << " is now " << role << " of " << workspace
            << (new_workspace ? " (new workspace)" : "") << "\n";
  return 0;
}

}  // namespace velmora::server

#pragma once
// Administration from the command line, for a team that hosts the server itself:
//
//   velmora-server --db FILE add-member --email E --name N --workspace W [--role R]
//
// reads the password from the first line of standard input (only when the account is new),
// creates the workspace W if no workspace has that name, the account if the e-mail has none,
// and the member's `User` row (default role OWNER for a new workspace, EXECUTOR otherwise).
//
//   velmora-server --db FILE set-member --email E --workspace W [--role R] [--active 0|1]
//
// changes a member's role or switches them off or on: the columns the write API refuses. A
// running server on the same file ends the streams of a switched-off member within a second,
// and their sessions are deleted here.
#include <string>
#include <vector>

namespace velmora::server {

class App;

// Returns the process exit code; messages go to stderr, never the password.
int run_admin_command(App& app, const std::vector<std::string>& args);

}  // namespace velmora::server

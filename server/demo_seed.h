#pragma once
// The demo: a small Russian agency with two workspaces that share one account.
#include <string>

namespace velmora::server {

class App;

// Seeds into an empty database and returns true; returns false (and writes nothing) when
// the database already has workspaces.
bool seed_demo(App& app, const std::string& password);

}  // namespace velmora::server

#include "server/demo_seed.h"

#include "server/app.h"

namespace velmora::server {

bool seed_demo(App& app, const std::string& password) {
  (void)app;
  (void)password;
  return false;
}

}  // namespace velmora::server

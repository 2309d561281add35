#pragma once
#include <memory>

#include "base/bridge.h"
#include "shell/opener.h"
#include "shell/settings.h"

namespace velmora::shell {

// Registers every facility the page may use: path, app and opener here; vault, db and sync from
// their own libraries.
void register_facilities(bridge::Dispatcher& dispatcher, bridge::EventSink events, const Settings& settings,
                         std::shared_ptr<const Opener> opener);

// The shell's own small facilities, separately so the tests can reach them.
void register_path_facility(bridge::Dispatcher& dispatcher, const Settings& settings);
void register_app_facility(bridge::Dispatcher& dispatcher, const Settings& settings);
void register_opener_facility(bridge::Dispatcher& dispatcher, std::shared_ptr<const Opener> opener);

}  // namespace velmora::shell

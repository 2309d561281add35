#pragma once
#include <functional>

namespace velmora::shell {

// Runs `task` on the GTK main thread (the default main context), from any thread.
void run_on_main(std::function<void()> task);

}  // namespace velmora::shell

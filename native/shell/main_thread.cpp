/*
 * Passes a heap-held closure through GLib's C callback to the default main context, then frees it.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace velmora::shell {

void run_on_main(std::function<void()> task) {
  auto* heap_task = new std::function<void()>(std::move(task));
  // If the calling thread already owns the context, the task runs before this returns.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace velmora::shell

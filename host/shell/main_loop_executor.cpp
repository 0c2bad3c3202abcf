#include "main_loop_executor.hpp"

#include <glib.h>

namespace kv::shell {

void MainLoopExecutor::post(Job job) {
  // Invocations of one context run in the order they were queued, one at a time.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace kv::shell

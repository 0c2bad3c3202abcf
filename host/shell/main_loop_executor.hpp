// Jobs on the GTK main thread, in arrival order (the window operations). The connection threads
// post and wait; the page's web process is another process, so waiting never blocks the page's own
// loop.
#pragma once

#include "executors.hpp"

namespace kv::shell {

class MainLoopExecutor final : public Executor {
 public:
  void post(Job job) override;
};

}  // namespace kv::shell

// Child processes of the media commands: started from an argument vector (never through a
// shell) with standard input from /dev/null, their pipes drained together so that neither
// stream can stall the child, and reaped on every way out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fd.hpp"

namespace kv {

// Where a child's standard output or error goes.
enum class Sink { Pipe, Discard };

class Child {
 public:
  // Starts `exe` (a path, or a bare name looked up on the search path) with `args` after it.
  // On failure returns nothing and sets `error` to the error number.
  static std::optional<Child> start(const std::string& exe, const std::vector<std::string>& args,
                                    Sink out, Sink err, int& error);

  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running here is killed and reaped: nothing outlives the command that started it.
  ~Child();

  pid_t pid() const { return pid_; }
  UniqueFd& out() { return out_; }
  UniqueFd& err() { return err_; }

  // Waits until the child has exited but leaves it unreaped, so that its id cannot be given to
  // another process until reap().
  std::error_code wait_exited();
  // Reaps it. `code` is the exit status, or 128 + the signal number for a child ended by a signal.
  std::error_code reap(int& code);
  std::error_code wait(int& code);

 private:
  Child() = default;
  pid_t pid_ = -1;
  UniqueFd out_, err_;
};

using ChunkSink = std::function<void(std::string_view)>;

// Reads the child's piped streams as data arrives, in reads of at most `chunk` bytes, until both
// have ended. Each pipe is closed at its end. A read error ends the reading of both; the error
// is returned.
std::error_code drain(Child& child, const ChunkSink& on_out, const ChunkSink& on_err,
                      std::size_t chunk);

// A child run to completion with its piped output collected in full.
struct Finished {
  int start_error = 0;    // error number when it could not be started; nothing else is set then
  std::error_code error;  // reading or waiting failed
  int code = -1;
  std::string out, err;
};
// `expect_out`: the output's likely size, reserved at once so that a large output is not copied
// again each time it outgrows its buffer.
Finished run_to_end(const std::string& exe, const std::vector<std::string>& args, Sink out,
                    Sink err, std::size_t expect_out = 0);
// The same with standard output handed to `on_out` as it arrives instead of collected.
Finished run_to_end(const std::string& exe, const std::vector<std::string>& args,
                    const ChunkSink& on_out);

// The FFmpeg children that the page can cancel. An id is in the table from its start until the
// child has exited and before it is reaped, so a kill never reaches a process that merely reuses
// the id.
class CancellableRun {
 public:
  explicit CancellableRun(pid_t pid);
  ~CancellableRun();
  CancellableRun(const CancellableRun&) = delete;
  CancellableRun& operator=(const CancellableRun&) = delete;
  // Takes the id out of the table (also done by the destructor).
  void release();

 private:
  pid_t pid_;
};

// Sends SIGKILL to every child in the table at the moment of the call.
void kill_cancellable_runs();
std::size_t cancellable_run_count();

}  // namespace kv

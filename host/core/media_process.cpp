#include "media_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

extern char** environ;

namespace kv {

namespace {

constexpr int kPipeSize = 1 << 20;

std::error_code errno_code(int e) {
  return {e, std::generic_category()};
}

// posix_spawn's attribute and file-action objects, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Connects the child's descriptor `target` to a new pipe (our end returned in `ours`) or to
// /dev/null.
int plan_stream(SpawnSetup& s, int target, Sink sink, UniqueFd& ours, UniqueFd& theirs) {
  if (sink == Sink::Discard) {
    return posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0);
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  ours = UniqueFd(fds[0]);
  theirs = UniqueFd(fds[1]);
  // A larger pipe lets the child write ahead while we work on the last chunk, instead of
  // stopping every 64 KiB. Refused beyond the system's limit, which is harmless.
  ::fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  return posix_spawn_file_actions_adddup2(&s.actions, fds[1], target);
}

int plan_child(SpawnSetup& s) {
  // The host may block or ignore signals (SIGPIPE in a server); the child starts with defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  return rc;
}

std::mutex table_mutex;
std::set<pid_t>& run_table() {
  static std::set<pid_t> table;
  return table;
}

}  // namespace

std::optional<Child> Child::start(const std::string& exe, const std::vector<std::string>& args,
                                  Sink out, Sink err, int& error) {
  // A NUL cannot cross exec: the argument would arrive cut short, naming something else.
  bool has_nul = exe.find('\0') != std::string::npos;
  for (const auto& a : args) has_nul = has_nul || a.find('\0') != std::string::npos;
  if (has_nul) {
    error = EINVAL;
    return std::nullopt;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  Child child;
  UniqueFd out_w, err_w;
  int rc = plan_child(setup);
  if (rc == 0) rc = plan_stream(setup, 1, out, child.out_, out_w);
  if (rc == 0) rc = plan_stream(setup, 2, err, child.err_, err_w);
  if (rc == 0) {
    const bool bare = exe.find('/') == std::string::npos;
    rc = bare ? posix_spawnp(&child.pid_, exe.c_str(), &setup.actions, &setup.attr, argv.data(),
                             environ)
              : posix_spawn(&child.pid_, exe.c_str(), &setup.actions, &setup.attr, argv.data(),
                            environ);
  }
  if (rc != 0) {
    child.pid_ = -1;
    error = rc;
    return std::nullopt;
  }
  return child;
}

Child::Child(Child&& o) noexcept : pid_(o.pid_), out_(std::move(o.out_)), err_(std::move(o.err_)) {
  o.pid_ = -1;
}

Child::~Child() {
  out_.reset();
  err_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int code;
    reap(code);
  }
}

std::error_code Child::wait_exited() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return errno_code(errno);
  }
  return {};
}

std::error_code Child::reap(int& code) {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      const int e = errno;
      pid_ = -1;
      return errno_code(e);
    }
  }
  pid_ = -1;
  code = WIFEXITED(status)     ? WEXITSTATUS(status)
         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                               : -1;
  return {};
}

std::error_code Child::wait(int& code) {
  if (auto ec = wait_exited()) return ec;
  return reap(code);
}

std::error_code drain(Child& child, const ChunkSink& on_out, const ChunkSink& on_err,
                      std::size_t chunk) {
  auto buffer = std::make_unique<char[]>(chunk);
  UniqueFd* fds[2] = {&child.out(), &child.err()};
  const ChunkSink* sinks[2] = {&on_out, &on_err};
  while (*fds[0] || *fds[1]) {
    pollfd p[2];
    for (int i = 0; i < 2; ++i) p[i] = {fds[i]->get(), POLLIN, 0};  // fd -1 is skipped by poll
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errno_code(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buffer.get(), chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        const int e = errno;
        // Closing both lets a child blocked on a full pipe end instead of waiting forever.
        fds[0]->reset();
        fds[1]->reset();
        return errno_code(e);
      }
      if (n == 0) {
        fds[i]->reset();
      } else if (*sinks[i]) {
        (*sinks[i])(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
      }
    }
  }
  return {};
}

namespace {

Finished run_into(const std::string& exe, const std::vector<std::string>& args, Sink out, Sink err,
                  const ChunkSink* on_out, std::size_t expect_out) {
  Finished f;
  auto child = Child::start(exe, args, out, err, f.start_error);
  if (!child) return f;
  if (!on_out) f.out.reserve(expect_out);
  const ChunkSink collect = [&](std::string_view c) { f.out.append(c); };
  f.error = drain(
      *child, on_out ? *on_out : collect, [&](std::string_view c) { f.err.append(c); }, 65536);
  if (auto ec = child->wait(f.code); ec && !f.error) f.error = ec;
  return f;
}

}  // namespace

Finished run_to_end(const std::string& exe, const std::vector<std::string>& args, Sink out,
                    Sink err, std::size_t expect_out) {
  return run_into(exe, args, out, err, nullptr, expect_out);
}

Finished run_to_end(const std::string& exe, const std::vector<std::string>& args,
                    const ChunkSink& on_out) {
  return run_into(exe, args, Sink::Pipe, Sink::Pipe, &on_out, 0);
}

CancellableRun::CancellableRun(pid_t pid) : pid_(pid) {
  std::lock_guard lock(table_mutex);
  run_table().insert(pid_);
}

CancellableRun::~CancellableRun() {
  release();
}

void CancellableRun::release() {
  std::lock_guard lock(table_mutex);
  run_table().erase(pid_);
}

void kill_cancellable_runs() {
  // kill() does not block, and signalling under the lock means no id can leave the table, be
  // reaped and be reused by an unrelated process between the snapshot and the signal.
  std::lock_guard lock(table_mutex);
  for (pid_t pid : run_table()) ::kill(pid, SIGKILL);
}

std::size_t cancellable_run_count() {
  std::lock_guard lock(table_mutex);
  return run_table().size();
}

}  // namespace kv

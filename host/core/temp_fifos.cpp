#include "temp_fifos.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "ffmpeg_run.hpp"
#include "files.hpp"
#include "folders.hpp"
#include "fsops.hpp"
#include "guards.hpp"

namespace kv::cmd {

namespace {

// How often a waiting write looks for its reader. FFmpeg reads its inputs ahead of the encoder,
// so a few milliseconds at the start of a part cost it nothing it would notice.
constexpr int kLookEveryMs = 4;

// The entry a FIFO command may touch: inside the temporary export root, reached through no link.
// Answers the refusal or failure when there is none.
std::optional<Answer> guard_temp(const std::string& path, GuardedEntry& out) {
  FolderResult root = export_root();
  if (!root.ok()) return Answer::fail(root.error);
  Guarded g = guard_path(root.path, path, GuardRule::Inside, false);
  if (g.verdict == Verdict::Refused)
    return path_error(path, std::make_error_code(std::errc::operation_not_permitted));
  if (g.verdict == Verdict::Failed) return path_error(path, g.ec);
  out = std::move(g.entry);
  return std::nullopt;
}

void nap() {
  ::poll(nullptr, 0, kLookEveryMs);
}

// Opens the FIFO for writing once a reader has it open. ENOENT once it has gone, ECANCELED once
// the runs were cancelled.
UniqueFd open_when_read(const GuardedEntry& e, std::uint64_t epoch, std::error_code& ec) {
  for (;;) {
    if (ffmpeg_cancel_epoch() != epoch) {
      ec = std::make_error_code(std::errc::operation_canceled);
      return UniqueFd();
    }
    const int fd =
        ::openat(e.dir.get(), e.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    // ENXIO: nobody reads yet.
    if (errno != ENXIO && errno != EINTR) {
      ec = last_error();
      return UniqueFd();
    }
    nap();
  }
}

// A reader that goes away makes a write raise SIGPIPE, which ends a process that does not ignore
// it (the one-command front end does not). Held back on this thread while writing, and the one
// raised taken back, the write only fails with EPIPE.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~QuietPipe() {
    if (raised_ && !already_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_{}, old_{};
  bool already_ = false;
  bool raised_ = false;
};

// Writes everything, waiting for room in the pipe without blocking past a cancellation.
std::error_code write_all_to(int fd, std::string_view data, std::uint64_t epoch) {
  QuietPipe quiet;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EPIPE) quiet.raised();
    if (n < 0 && errno != EAGAIN && errno != EINTR) return last_error();
    if (ffmpeg_cancel_epoch() != epoch) return std::make_error_code(std::errc::operation_canceled);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, kLookEveryMs);
  }
  return {};
}

}  // namespace

Answer make_temp_fifos(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    GuardedEntry e;
    if (auto refused = guard_temp(path, e)) return std::move(*refused);
    if (::mkfifoat(e.dir.get(), e.name.c_str(), 0600) != 0) return path_error(path, last_error());
  }
  return Answer::ok();
}

Answer write_temp_fifo(const std::string& path, const std::string& content) {
  const std::uint64_t epoch = ffmpeg_cancel_epoch();
  GuardedEntry e;
  if (auto refused = guard_temp(path, e)) return std::move(*refused);
  std::error_code ec;
  UniqueFd fd = open_when_read(e, epoch, ec);
  if (!fd) return path_error(path, ec);
  struct stat st {};
  // Opened without waiting, anything else than a FIFO would be written at once: only a FIFO is.
  if (::fstat(fd.get(), &st) != 0) return path_error(path, last_error());
  if (!S_ISFIFO(st.st_mode))
    return path_error(path, std::make_error_code(std::errc::invalid_argument));
  if (auto err = write_all_to(fd.get(), content, epoch)) return path_error(path, err);
  return Answer::ok();
}

}  // namespace kv::cmd

/*
 * Hands bytes from callers to a worker thread that feeds them to the MD5, through a queue capped
 * near 4 MiB. One mutex and condition variable guard the queue, its byte count, the spare buffers
 * and the closing flag. hex() stops the thread, which hashes everything still queued before
 * returning, and only then reads the digest.
 */
#include "md5_beside.hpp"

namespace kv {

namespace {

// Enough for the receiving side to run on through a short stall of the hashing thread.
constexpr std::size_t kMaxQueued = 4 << 20;

}  // namespace

Md5Beside::Md5Beside() {
  if (md5_.usable()) thread_ = std::thread([this] { run(); });
}

Md5Beside::~Md5Beside() {
  stop();
}

void Md5Beside::stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Md5Beside::add(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  // Blocks while 4 MiB or more is waiting; one piece larger than that still goes in once the queue
  // falls below the cap.
  changed_.wait(lock, [this] { return queued_ < kMaxQueued; });
  std::string piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  piece.assign(bytes);
  queued_ += piece.size();
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

std::error_code Md5Beside::add_file(int fd) {
  return read_pieces(fd, [this](std::string_view piece) { add(piece); });
}

void Md5Beside::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything hashed
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    // The lock is dropped while hashing so that add() can queue more meanwhile.
    lock.unlock();
    md5_.add(piece);
    lock.lock();
    queued_ -= piece.size();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

std::string Md5Beside::hex() {
  stop();
  return md5_.hex();
}

}  // namespace kv

/*
 * Works out an MD5 on a thread of its own while the caller keeps receiving. update() fills
 * `filling_`, and hand_over() swaps each full 1 MiB buffer into `hashing_`; run() hashes that
 * buffer with the mutex released. `full_` passes each buffer back and forth: the caller sets it
 * and the thread clears it. hex_digest() hands over the remainder, waits, stops the thread and
 * joins it, so it must be the last call.
 */
#include "md5_relay.hpp"

#include <algorithm>

namespace kvc {

namespace {
constexpr size_t kBuffer = 1u << 20;
}

Md5Relay::Md5Relay() {
  filling_.reserve(kBuffer);
  hashing_.reserve(kBuffer);
  thread_ = std::thread([this] { run(); });
}

Md5Relay::~Md5Relay() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Md5Relay::update(const char* data, size_t n) {
  while (n > 0) {
    // take is capped by the room left, so a 3 MiB call on an empty buffer hands over three full
    // buffers and ends empty.
    const size_t take = std::min(n, kBuffer - filling_.size());
    filling_.append(data, take);
    data += take;
    n -= take;
    if (filling_.size() == kBuffer) hand_over();
  }
}

// Swaps the full buffer with the thread's once the thread has finished the one before.
void Md5Relay::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !full_; });
  filling_.swap(hashing_);
  filling_.clear();
  full_ = true;
  lock.unlock();
  changed_.notify_all();
}

void Md5Relay::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return full_ || closing_; });
    // Closing while a buffer is pending still hashes that buffer before the thread returns.
    if (!full_) return;
    // The receiving side never touches `hashing_` while `full_` is set.
    lock.unlock();
    md5_.update(hashing_.data(), hashing_.size());
    lock.lock();
    full_ = false;
    changed_.notify_all();
  }
}

std::string Md5Relay::hex_digest() {
  if (!filling_.empty()) hand_over();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_; });
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  return md5_.hex_digest();
}

}  // namespace kvc

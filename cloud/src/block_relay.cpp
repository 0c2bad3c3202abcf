/*
 * Fills a ring of kBlocks aligned buffers from update() and lets a hashing thread and a sink
 * thread take each full block in order. The counters filled_, hashed_ and sunk_ count blocks and
 * are guarded by one mutex and one condition variable. finish() hands over a partial last block
 * and joins both threads; abandon() stops them at once.
 */
#include "block_relay.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kvc {

BlockRelay::BlockRelay(Sink sink) : sink_(std::move(sink)) {
  for (auto& b : blocks_) {
    // If any allocation fails, every buffer is freed; those not yet reached are still null, which
    // free() accepts.
    b.data = static_cast<char*>(std::aligned_alloc(kAlign, kBlock));
    if (!b.data) {
      for (auto& f : blocks_) std::free(f.data);
      throw std::bad_alloc();
    }
  }
  hasher_ = std::thread([this] { hash_loop(); });
  writer_ = std::thread([this] { sink_loop(); });
}

BlockRelay::~BlockRelay() {
  abandon();
  for (auto& b : blocks_) std::free(b.data);
}

void BlockRelay::abandon() {
  {
    std::lock_guard lock(mutex_);
    closing_ = abandoned_ = true;
  }
  changed_.notify_all();
  if (hasher_.joinable()) hasher_.join();
  if (writer_.joinable()) writer_.join();
}

bool BlockRelay::update(const char* data, size_t n) {
  while (n > 0) {
    Block& b = blocks_[filled_ % kBlocks];
    const size_t take = std::min(n, kBlock - b.size);
    std::memcpy(b.data + b.size, data, take);
    b.size += take;
    data += take;
    n -= take;
    if (b.size == kBlock) hand_over();
  }
  std::lock_guard lock(mutex_);
  return !sink_failed_;
}

// Hands the block over, then waits until the one after it is free again.
void BlockRelay::hand_over() {
  std::unique_lock lock(mutex_);
  ++filled_;
  changed_.notify_all();
  // Block filled_ may be reused only when the slower thread is fewer than kBlocks behind. With
  // filled_ 5, hashed_ 3 and sunk_ 1, 5 - 1 = 4 is not below 4, so this waits for the sink.
  changed_.wait(lock, [this] { return filled_ - std::min(hashed_, sunk_) < kBlocks; });
  blocks_[filled_ % kBlocks].size = 0;
}

bool BlockRelay::next(std::unique_lock<std::mutex>& lock, size_t done) {
  changed_.wait(lock, [&] { return done < filled_ || closing_; });
  return done < filled_ && !abandoned_;
}

void BlockRelay::hash_loop() {
  std::unique_lock lock(mutex_);
  while (next(lock, hashed_)) {
    // The receiving side leaves a handed-over block alone until both threads are past it.
    const Block& b = blocks_[hashed_ % kBlocks];
    lock.unlock();
    md5_.update(b.data, b.size);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

void BlockRelay::sink_loop() {
  std::unique_lock lock(mutex_);
  while (next(lock, sunk_)) {
    const Block& b = blocks_[sunk_ % kBlocks];
    // Once the sink has failed, later blocks are counted without being sunk, so the hasher and the
    // filler are not left waiting on the sink.
    const bool skip = sink_failed_;
    lock.unlock();
    const bool ok = skip || sink_(b.data, b.size);
    lock.lock();
    if (!ok) sink_failed_ = true;
    ++sunk_;
    changed_.notify_all();
  }
}

bool BlockRelay::finish() {
  {
    std::unique_lock lock(mutex_);
    // An empty last block is not handed over.
    if (blocks_[filled_ % kBlocks].size > 0) ++filled_;
    closing_ = true;
  }
  changed_.notify_all();
  hasher_.join();
  writer_.join();
  return !sink_failed_;
}

std::string BlockRelay::hex_digest() {
  return md5_.hex_digest();
}

}  // namespace kvc

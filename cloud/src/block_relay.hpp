// An upload's bytes gathered into blocks that two threads of their own take in order: one works
// out the MD5, the other hands each block to a sink (the disk). Hashing costs the service more CPU
// than receiving, and a direct disk write waits on the device; side by side, neither sets the pace
// of an upload on its own, and a block is copied once, from the network buffer into the block.
// A few fixed blocks take turns, so an upload holds at most kBlocks MiB however fast it arrives.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "crypto.hpp"

namespace kvc {

class BlockRelay {
 public:
  static constexpr size_t kBlock = 1u << 20;
  // Blocks start on this boundary (what direct disk I/O asks of memory).
  static constexpr size_t kAlign = 4096;
  static constexpr size_t kBlocks = 4;
  // Takes the blocks in order: every one but the last is kBlock long. False stops the sink.
  using Sink = std::function<bool(const char* data, size_t n)>;

  explicit BlockRelay(Sink sink);
  ~BlockRelay();
  BlockRelay(const BlockRelay&) = delete;
  BlockRelay& operator=(const BlockRelay&) = delete;

  // Copies the bytes; waits only when every block is taken. False once the sink has failed.
  bool update(const char* data, size_t n);
  // Hands the last block over and waits for both threads. False when the sink failed. Call once.
  bool finish();
  // Stops both threads where they are, dropping what they have not taken. Also done on
  // destruction.
  void abandon();
  // The digest of everything given; after finish().
  std::string hex_digest();

 private:
  struct Block {
    char* data = nullptr;
    size_t size = 0;
  };
  void hand_over();
  void hash_loop();
  void sink_loop();
  // Waits for the next block to take after `done` blocks; false when there is none any more.
  bool next(std::unique_lock<std::mutex>& lock, size_t done);

  Sink sink_;
  Md5 md5_;
  std::array<Block, kBlocks> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t filled_ = 0;  // blocks handed over; block filled_ % kBlocks is being filled
  size_t hashed_ = 0;
  size_t sunk_ = 0;
  bool closing_ = false;
  bool abandoned_ = false;
  bool sink_failed_ = false;
  std::thread hasher_, writer_;
};

}  // namespace kvc

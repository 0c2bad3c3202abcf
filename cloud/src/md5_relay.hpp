// An upload's MD5 worked out on a thread of its own. Hashing costs the service more CPU than
// receiving and writing the bytes together; on its own core it no longer sets the pace of an
// upload. Two fixed buffers take turns, so an upload holds at most 2 MiB for it however fast the
// network is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "crypto.hpp"

namespace kvc {

class Md5Relay {
 public:
  Md5Relay();
  ~Md5Relay();
  Md5Relay(const Md5Relay&) = delete;
  Md5Relay& operator=(const Md5Relay&) = delete;

  // Copies the bytes; waits only when both buffers are full.
  void update(const char* data, size_t n);
  // The digest of everything given, once the thread has caught up. Call once.
  std::string hex_digest();

 private:
  void hand_over();
  void run();

  Md5 md5_;
  std::string filling_;  // the receiving side's buffer
  std::string hashing_;  // the thread's buffer, empty when it is free
  std::mutex mutex_;
  std::condition_variable changed_;
  bool full_ = false;  // `hashing_` holds bytes the thread has not taken yet
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace kvc

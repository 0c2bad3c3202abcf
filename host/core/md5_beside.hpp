// An MD5 computed on a thread of its own from bytes handed over by another, so that hashing a
// download runs beside receiving and writing it instead of after each piece.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "file_md5.hpp"

namespace kv {

class Md5Beside {
 public:
  Md5Beside();
  ~Md5Beside();
  Md5Beside(const Md5Beside&) = delete;
  Md5Beside& operator=(const Md5Beside&) = delete;

  bool usable() const { return md5_.usable(); }
  // Copies the bytes; waits only while the hashing thread is far behind.
  void add(std::string_view bytes);
  // Adds what `fd` holds from its offset to its end.
  std::error_code add_file(int fd);
  // The digest of everything added, once the thread has hashed it all.
  std::string hex();

 private:
  void run();
  void stop();

  Md5 md5_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // emptied buffers, reused to spare the allocator
  std::size_t queued_ = 0;          // bytes waiting in `queue_`
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace kv

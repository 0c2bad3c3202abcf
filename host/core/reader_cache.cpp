#include "reader_cache.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;
// A decoder holds a few frames: at 1080p some tens of MB each, so only a few are kept.
constexpr std::size_t kKept = 3;
constexpr auto kIdle = std::chrono::seconds(30);

}  // namespace

class ReaderCache {
 public:
  struct Entry {
    std::string path;
    ReaderLease::Stamp stamp;
    std::unique_ptr<VideoReader> reader;
    Clock::time_point used;
  };

  // Never destroyed: a call still decoding on a worker when the process exits must not find its
  // cache gone.
  static ReaderCache& instance() {
    static ReaderCache* cache = new ReaderCache;
    return *cache;
  }

  std::unique_ptr<VideoReader> take(const std::string& path, const ReaderLease::Stamp& stamp) {
    std::vector<Entry> stale;
    std::unique_ptr<VideoReader> found;
    {
      const std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->path != path) {
          ++it;
        } else if (it->stamp == stamp && !found) {
          found = std::move(it->reader);
          it = entries_.erase(it);
        } else {
          // The file was rewritten since this reader opened it.
          stale.push_back(std::move(*it));
          it = entries_.erase(it);
        }
      }
    }
    return found;  // `stale` closes outside the lock
  }

  void put(Entry e) {
    std::vector<Entry> dropped;
    {
      const std::lock_guard lock(mutex_);
      entries_.push_front(std::move(e));
      while (entries_.size() > kKept) {
        dropped.push_back(std::move(entries_.back()));
        entries_.pop_back();
      }
      if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
    }
    wake_.notify_one();
  }

 private:
  // Closes each reader left unused for kIdle.
  void reap() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto due = entries_.back().used + kIdle;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      Entry idle = std::move(entries_.back());
      entries_.pop_back();
      lock.unlock();
      idle.reader.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Entry> entries_;  // most recently used first
  std::thread reaper_;
};

ReaderLease::ReaderLease(const AvApi& av, const std::string& path, std::string& error)
    : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    stamp_ = {static_cast<long long>(st.st_size),
              static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  reader_ = ReaderCache::instance().take(path, stamp_);
  if (!reader_) reader_ = VideoReader::open(av, path, error);
}

ReaderLease::~ReaderLease() {
  if (reader_)
    ReaderCache::instance().put({std::move(path_), stamp_, std::move(reader_), Clock::now()});
}

}  // namespace kv

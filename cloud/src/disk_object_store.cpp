#include "disk_object_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "block_relay.hpp"
#include "crypto.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace kvc {

bool valid_object_key(const std::string& wid, const std::string& name) {
  if (!valid_id(wid)) return false;
  if (valid_object_name(name)) return true;
  // Version documents: "v" + a positive number + ".json".
  if (name.size() < 7 || name.size() > 20 || name[0] != 'v' || !name.ends_with(".json"))
    return false;
  auto digits = std::string_view(name).substr(1, name.size() - 6);
  if (digits.empty() || digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string document_name(int64_t version) {
  return "v" + std::to_string(version) + ".json";
}

namespace {
constexpr const char* kPartPrefix = ".part-";

int64_t mtime_ms(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Writes an upload into a part file, then links it under its name once size and digest hold.
// The file is written with direct I/O where the file system allows it: through the page cache,
// copying the bytes into it cost the service about as much CPU as hashing them, and the closing
// fsync then waited for the whole upload. Every block but the last is a whole number of pages
// at an aligned address, as direct I/O asks; the last block's unaligned tail is written through
// the cache.
class DiskWriter final : public ObjectWriter {
 public:
  DiskWriter(fs::path dir, fs::path target)
      : dir_(std::move(dir)),
        target_(std::move(target)),
        relay_([this](const char* data, size_t n) { return write_block(data, n); }) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    part_ = dir_ / (std::string(kPartPrefix) + random_id(12));
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    fd_ = ::open(part_.c_str(), flags | O_DIRECT, 0640);
    direct_ = fd_ >= 0;
    if (fd_ < 0 && errno == EINVAL) fd_ = ::open(part_.c_str(), flags, 0640);
  }
  ~DiskWriter() override {
    relay_.abandon();  // nothing may still be writing when the file goes
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(part_.c_str());
  }
  bool write(const char* data, size_t n) override {
    if (fd_ < 0 || failed_) return false;
    written_ += static_cast<int64_t>(n);
    if (!relay_.update(data, n)) failed_ = true;
    return !failed_;
  }
  PutResult finish(const std::string& expected_md5, int64_t expected_size) override {
    if (fd_ < 0 || failed_ || !relay_.finish()) return PutResult::Failed;
    return finish_checked(expected_md5, expected_size);
  }

 private:
  static constexpr int64_t kWritebackStep = 8 << 20;

  // On the relay's writing thread.
  bool write_block(const char* data, size_t n) {
    if (!direct_) return write_all(data, n);
    const size_t aligned = n - n % BlockRelay::kAlign;
    const int64_t start = on_disk_;
    if (!write_all(data, aligned)) {
      // A file system may take the open but not the I/O: the rest goes through the cache.
      const auto done = static_cast<size_t>(on_disk_ - start);
      if (errno != EINVAL || !stop_direct()) return false;
      return write_all(data + done, n - done);
    }
    if (aligned == n) return true;
    return stop_direct() && write_all(data + aligned, n - aligned);
  }
  bool stop_direct() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return false;
    direct_ = false;
    return true;
  }
  bool write_all(const char* data, size_t n) {
    while (n > 0) {
      ssize_t k = ::write(fd_, data, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = EIO;
        return false;
      }
      data += k;
      n -= static_cast<size_t>(k);
      on_disk_ += k;
    }
    start_writeback();
    return true;
  }
  // Left to itself the kernel keeps a big upload's cached pages dirty until the closing fsync,
  // which then writes it all while the client waits. Starting write-back every few megabytes lets
  // the disk work while the rest of the body is still arriving. Direct writes need none of this.
  void start_writeback() {
    if (direct_ || on_disk_ - written_back_ < kWritebackStep) return;
    ::sync_file_range(fd_, written_back_, on_disk_ - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = on_disk_;
  }
  PutResult finish_checked(const std::string& expected_md5, int64_t expected_size) {
    if (expected_size >= 0 && written_ != expected_size) return PutResult::BadDigest;
    if (!expected_md5.empty() && relay_.hex_digest() != expected_md5) return PutResult::BadDigest;
    const bool synced = ::fsync(fd_) == 0;
    if (!synced || ::close(fd_) != 0) {
      fd_ = -1;
      return PutResult::Failed;
    }
    fd_ = -1;
    // link() never replaces: of two racing uploads of one name the first wins, and the
    // content is the same anyway since the name is its digest.
    if (::link(part_.c_str(), target_.c_str()) != 0)
      return errno == EEXIST ? PutResult::AlreadyExists : PutResult::Failed;
    ::unlink(part_.c_str());
    done_ = true;
    return PutResult::Stored;
  }

  fs::path dir_, target_, part_;
  int fd_ = -1;
  bool failed_ = false;
  bool done_ = false;
  int64_t written_ = 0;
  // Written by the relay's thread only, and read after it has ended.
  bool direct_ = false;
  int64_t on_disk_ = 0;
  int64_t written_back_ = 0;
  // Last: its threads end before the members they use go.
  BlockRelay relay_;
};

class DiskReader final : public ObjectReader {
 public:
  DiskReader(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~DiskReader() override { ::close(fd_); }
  int64_t size() const override { return size_; }
  int64_t read(int64_t offset, char* buf, size_t n) override {
    for (;;) {
      ssize_t k = ::pread(fd_, buf, n, offset);
      if (k < 0 && errno == EINTR) continue;
      return k;
    }
  }

 private:
  int fd_;
  int64_t size_;
};
}  // namespace

DiskObjectStore::DiskObjectStore(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_);
}

fs::path DiskObjectStore::path_for(const std::string& wid, const std::string& name) const {
  if (!valid_object_key(wid, name)) throw std::invalid_argument("invalid object key");
  return root_ / wid / name;
}

std::optional<int64_t> DiskObjectStore::size(const std::string& wid, const std::string& name) {
  struct stat st {};
  if (::stat(path_for(wid, name).c_str(), &st) == 0) return int64_t(st.st_size);
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw std::runtime_error(std::string("stat: ") + std::strerror(errno));
}

std::unique_ptr<ObjectWriter> DiskObjectStore::begin_put(const std::string& wid,
                                                         const std::string& name) {
  auto target = path_for(wid, name);
  return std::make_unique<DiskWriter>(root_ / wid, target);
}

std::unique_ptr<ObjectReader> DiskObjectStore::open(const std::string& wid,
                                                    const std::string& name) {
  int fd = ::open(path_for(wid, name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DiskReader>(fd, int64_t(st.st_size));
}

PutResult DiskObjectStore::put_bytes(const std::string& wid, const std::string& name,
                                     const std::string& bytes, bool replace) {
  auto target = path_for(wid, name);
  if (replace) ::unlink(target.c_str());
  DiskWriter w(root_ / wid, target);
  if (!w.write(bytes.data(), bytes.size())) return PutResult::Failed;
  return w.finish("", static_cast<int64_t>(bytes.size()));
}

void DiskObjectStore::remove(const std::string& wid, const std::string& name) {
  ::unlink(path_for(wid, name).c_str());
}

void DiskObjectStore::remove_work(const std::string& wid) {
  if (!valid_id(wid)) throw std::invalid_argument("invalid work id");
  std::error_code ec;
  fs::remove_all(root_ / wid, ec);
}

std::vector<ObjectInfo> DiskObjectStore::list(const std::string& wid) {
  std::vector<ObjectInfo> out;
  if (!valid_id(wid)) return out;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(root_ / wid, ec)) {
    auto name = entry.path().filename().string();
    if (!valid_object_key(wid, name)) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    out.push_back({name, int64_t(st.st_size), mtime_ms(st)});
  }
  return out;
}

std::vector<std::string> DiskObjectStore::works() {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(root_, ec)) {
    auto name = entry.path().filename().string();
    if (entry.is_directory() && valid_id(name)) out.push_back(name);
  }
  return out;
}

void DiskObjectStore::remove_stale_parts(int64_t older_than_ms) {
  for (auto& wid : works()) {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(root_ / wid, ec)) {
      if (!entry.path().filename().string().starts_with(kPartPrefix)) continue;
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) == 0 && mtime_ms(st) < older_than_ms)
        ::unlink(entry.path().c_str());
    }
  }
}

}  // namespace kvc

#include "disk_object_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "crypto.hpp"
#include "md5_relay.hpp"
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

class DiskWriter final : public ObjectWriter {
 public:
  DiskWriter(fs::path dir, fs::path target) : dir_(std::move(dir)), target_(std::move(target)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    part_ = dir_ / (std::string(kPartPrefix) + random_id(12));
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    buf_.reserve(kBufferSize);
  }
  ~DiskWriter() override {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(part_.c_str());
  }
  bool write(const char* data, size_t n) override {
    if (fd_ < 0 || failed_) return false;
    md5_.update(data, n);
    written_ += static_cast<int64_t>(n);
    // The network may hand over a few kilobytes at a time; the disk prefers large writes.
    if (buf_.empty() && n >= kBufferSize) return write_all(data, n);
    if (buf_.size() + n <= kBufferSize) {
      buf_.append(data, n);
      return true;
    }
    if (!flush()) return false;
    if (n < kBufferSize) {
      buf_.append(data, n);
      return true;
    }
    return write_all(data, n);
  }
  PutResult finish(const std::string& expected_md5, int64_t expected_size) override {
    if (fd_ < 0 || failed_ || !flush()) return PutResult::Failed;
    return finish_checked(expected_md5, expected_size);
  }

 private:
  static constexpr size_t kBufferSize = 1u << 20;
  static constexpr int64_t kWritebackStep = 8 << 20;

  bool flush() {
    bool ok = write_all(buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }
  bool write_all(const char* data, size_t n) {
    while (n > 0) {
      ssize_t k = ::write(fd_, data, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        failed_ = true;
        return false;
      }
      data += k;
      n -= static_cast<size_t>(k);
      on_disk_ += k;
    }
    start_writeback();
    return true;
  }
  // Left to itself the kernel keeps a big upload's pages dirty until the closing fsync, which
  // then writes it all while the client waits. Starting write-back every few megabytes lets the
  // disk work while the rest of the body is still arriving, so that fsync only waits for the tail.
  void start_writeback() {
    if (on_disk_ - written_back_ < kWritebackStep) return;
    ::sync_file_range(fd_, written_back_, on_disk_ - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = on_disk_;
  }
  PutResult finish_checked(const std::string& expected_md5, int64_t expected_size) {
    if (expected_size >= 0 && written_ != expected_size) return PutResult::BadDigest;
    // The disk flushes while the hashing thread finishes the last pieces.
    const bool synced = ::fsync(fd_) == 0;
    if (!expected_md5.empty() && md5_.hex_digest() != expected_md5) return PutResult::BadDigest;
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
  std::string buf_;
  int fd_ = -1;
  bool failed_ = false;
  bool done_ = false;
  int64_t written_ = 0;
  int64_t on_disk_ = 0;
  int64_t written_back_ = 0;
  Md5Relay md5_;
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

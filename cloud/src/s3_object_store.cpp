/*
 * Keeps objects in an S3 bucket under "<wid>/<name>", with every key checked by key_of before a
 * request is built. Requests made after construction go through call, which turns no answer or a
 * 5xx into StoreUnavailable and repeats once after correcting the clock offset. Uploads from
 * begin_put are spooled by S3Writer, whose finish hands the file and its base64 MD5 to put. open
 * fixes an object's size with one HEAD, and each read of the S3Reader is then its own ranged GET.
 * Listings follow continuation tokens until the store says the result is complete.
 */
#include "s3_object_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "crypto.hpp"
#include "log.hpp"
#include "text.hpp"

namespace kvc {

namespace {

constexpr int64_t kMaxPresignS = 7 * 24 * 3600;  // the longest S3 accepts
// The offset is replaced only when the newly measured one differs from the current one by more
// than this, so drift of a few seconds never changes how requests are dated.
constexpr int64_t kSkewToleratedMs = 60 * 1000;

// Throws before anything is sent, so an invalid id or name never reaches the store; "w1" and
// "a.png" give "w1/a.png".
std::string key_of(const std::string& wid, const std::string& name) {
  if (!valid_object_key(wid, name)) throw std::invalid_argument("invalid object key");
  return wid + "/" + name;
}

// Other names are typed by their last extension: "x.tar.gz" looks up "gz", and a name without a
// dot looks up the empty extension.
std::string content_type_of(const std::string& name) {
  if (name.ends_with(".json")) return "application/json; charset=utf-8";
  auto dot = name.rfind('.');
  return content_type_for_ext(dot == std::string::npos ? "" : name.substr(dot + 1));
}

// Truncates to whole seconds, then clamps: 500 ms gives 0, raised to 1; ten days gives 864000,
// lowered to 604800.
int64_t ttl_seconds(int64_t ttl_ms) {
  return std::clamp<int64_t>(ttl_ms / 1000, 1, kMaxPresignS);
}

// "2026-12-14T00:07:03.000Z"
int64_t parse_iso_ms(const std::string& s) {
  // timegm reads the fields as UTC; text strptime cannot parse gives 0. Up to three characters
  // after a dot are read as milliseconds, so ".123Z" adds 123.
  std::tm tm{};
  const char* rest = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!rest) return 0;
  int64_t ms = int64_t(timegm(&tm)) * 1000;
  if (*rest == '.')
    ms += std::atoi(std::string(rest + 1, std::min<size_t>(3, strlen(rest + 1))).c_str());
  return ms;
}

// "Mon, 14 Dec 2026 00:07:03 GMT"
std::optional<int64_t> parse_http_date_ms(const std::string& s) {
  // The trailing " GMT" is left unparsed. An absent or unparsable Date gives nullopt, and
  // adjust_clock then changes nothing.
  std::tm tm{};
  if (s.empty() || !strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S", &tm)) return std::nullopt;
  return int64_t(timegm(&tm)) * 1000;
}

// The status, followed by the error body's code when there is one, e.g. "403 AccessDenied".
std::string describe(const S3Reply& r) {
  std::string code = r.code();
  return std::to_string(r.status) + (code.empty() ? "" : " " + code);
}

[[noreturn]] void refused(const S3Reply& r, const std::string& what) {
  throw std::runtime_error("object store refused " + what + ": " + describe(r));
}

// Spools the upload to an unnamed temporary file, then sends it in one PUT with its MD5, so
// the store keeps nothing unless every byte arrived intact.
class S3Writer final : public ObjectWriter {
 public:
  using Sender = std::function<PutResult(const FileBody&, const std::string& md5_b64)>;
  // O_TMPFILE makes a file with no name, which goes away when fd_ is closed. If open fails, fd_
  // stays -1, so write returns false and finish returns Failed.
  explicit S3Writer(Sender send) : send_(std::move(send)) {
    auto dir = std::filesystem::temp_directory_path().string();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  ~S3Writer() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // The digest covers the whole chunk before it is written. The loop repeats on EINTR and on short
  // writes, and size_ counts only the bytes actually written.
  bool write(const char* data, size_t n) override {
    if (fd_ < 0) return false;
    md5_.update(data, n);
    while (n > 0) {
      ssize_t k = ::write(fd_, data, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      data += k;
      n -= static_cast<size_t>(k);
      size_ += k;
    }
    return true;
  }
  // A negative expected_size or an empty expected_md5 skips that check. A mismatch returns
  // BadDigest without contacting the store.
  PutResult finish(const std::string& expected_md5, int64_t expected_size) override {
    if (fd_ < 0) return PutResult::Failed;
    const auto md5 = md5_.hex_digest();
    if ((expected_size >= 0 && size_ != expected_size) ||
        (!expected_md5.empty() && md5 != expected_md5))
      return PutResult::BadDigest;
    // Content-MD5 carries the base64 of the 16 raw digest bytes, not the hex text.
    return send_(FileBody{fd_, size_}, b64(md5_hex_to_bytes(md5)));
  }

 private:
  Sender send_;
  int fd_ = -1;
  int64_t size_ = 0;
  Md5 md5_;
};

class S3Reader final : public ObjectReader {
 public:
  S3Reader(S3ObjectStore& store, std::string key, int64_t size)
      : store_(store), key_(std::move(key)), size_(size) {}
  int64_t size() const override { return size_; }
  // The range is inclusive. With size 100, offset 90 and n 50, last is 99 and the header is
  // "bytes=90-99". The sink stops the transfer before more than last-offset+1 bytes would land in
  // buf. The result is the byte count on 200 or 206, and -1 on any other status or any exception,
  // StoreUnavailable included.
  int64_t read(int64_t offset, char* buf, size_t n) override {
    if (offset >= size_ || n == 0) return 0;
    const int64_t last = std::min<int64_t>(size_, offset + static_cast<int64_t>(n)) - 1;
    int64_t got = 0;
    S3Client::Request req;
    req.key = key_;
    req.headers = {{"range", "bytes=" + std::to_string(offset) + "-" + std::to_string(last)}};
    req.sink = [&](const char* d, size_t k) {
      if (got + static_cast<int64_t>(k) > last - offset + 1) return false;
      std::memcpy(buf + got, d, k);
      got += static_cast<int64_t>(k);
      return true;
    };
    try {
      auto r = store_.call(req);
      return r.status == 206 || r.status == 200 ? got : -1;
    } catch (const std::exception&) {
      return -1;
    }
  }

 private:
  S3ObjectStore& store_;
  std::string key_;
  int64_t size_;
};

}  // namespace

// The configuration is validated before check() makes the first request, which tests the bucket
// and the credentials and sets the clock offset.
S3ObjectStore::S3ObjectStore(S3Config cfg, std::function<int64_t()> now_ms)
    : client_(std::move(cfg), std::move(now_ms)) {
  const auto& c = client_.config();
  if (c.bucket.empty()) throw std::runtime_error("objectStore: bucket is missing");
  if (c.access_key.empty() || c.secret_key.empty())
    throw std::runtime_error(
        "objectStore: accessKey and secretKey are missing (config.json or KVCLOUD_S3_ACCESS_KEY / "
        "KVCLOUD_S3_SECRET_KEY)");
  if (c.region.empty()) throw std::runtime_error("objectStore: region is missing");
  check();
}

// The offset is measured against the raw local clock, i.e. now_ms without the current offset. A
// Date 300 s ahead gives +300000, logged as "-300 s". Returns true only when the offset was
// replaced.
bool S3ObjectStore::adjust_clock(const S3Reply& reply) {
  auto theirs = parse_http_date_ms(reply.header("date"));
  if (!theirs) return false;
  const int64_t offset = *theirs - (client_.now_ms() - client_.clock_offset());
  if (std::abs(offset - client_.clock_offset()) <= kSkewToleratedMs) return false;
  client_.set_clock_offset(offset);
  log_line("object store: this machine's clock is " + std::to_string(-offset / 1000) +
           " s off the store's; signing with the store's time");
  return true;
}

// The repeat happens only on RequestTimeTooSkewed and only when the offset actually changed, so
// there is at most one repeat. Every other 4xx is returned for the caller to judge.
S3Reply S3ObjectStore::call(const S3Client::Request& req) {
  auto r = client_.send(req);
  if (r.status == 403 && r.code() == "RequestTimeTooSkewed" && adjust_clock(r))
    r = client_.send(req);
  if (r.status == 0)
    throw StoreUnavailable("cannot reach the object store (" + client_.where() + "): " + r.error);
  if (r.status >= 500) throw StoreUnavailable("the object store failed: " + describe(r));
  return r;
}

// Uses send directly, so no answer throws a plain runtime_error rather than StoreUnavailable. Any
// reply carrying a Date may move the offset, but the probe is repeated only when it was refused
// with 403.
void S3ObjectStore::check() {
  S3Client::Request probe;
  probe.method = "HEAD";  // the bucket itself: answers without listing anything
  auto r = client_.send(probe);
  if (r.status == 0)
    throw std::runtime_error("cannot reach the object store (" + client_.where() + "): " + r.error);
  if (adjust_clock(r) && r.status == 403) r = client_.send(probe);
  if (r.status == 200) return;
  const auto code = r.code();
  if (r.status == 404 || code == "NoSuchBucket")
    throw std::runtime_error("the object store has no " + client_.where());
  if (r.status == 403)
    throw std::runtime_error("the object store refused the credentials for " + client_.where() +
                             " (" + describe(r) + ")");
  throw std::runtime_error("the object store answered " + describe(r) + " for " + client_.where());
}

std::optional<int64_t> S3ObjectStore::size(const std::string& wid, const std::string& name) {
  S3Client::Request req;
  req.method = "HEAD";
  req.key = key_of(wid, name);
  auto r = call(req);
  if (r.status == 404) return std::nullopt;
  if (r.status != 200) refused(r, "a look at " + req.key);
  // A reply without Content-Length reads as size 0.
  return std::stoll(r.header("content-length").empty() ? "0" : r.header("content-length"));
}

// Exactly one of body and file is expected to be set. Only a 200 is Stored; other refusals are
// logged and give Failed, while no answer or a 5xx has already thrown in call.
PutResult S3ObjectStore::put(const std::string& key, const std::string& content_md5,
                             const std::string& type, const std::string* body,
                             const FileBody* file) {
  S3Client::Request req;
  req.method = "PUT";
  req.key = key;
  req.headers = {{"content-md5", content_md5}, {"content-type", type}};
  req.body = body;
  req.file = file;
  auto r = call(req);
  if (r.status == 200) return PutResult::Stored;
  if (r.code() == "BadDigest" || r.code() == "InvalidDigest") return PutResult::BadDigest;
  log_line("object store: cannot store " + key + ": " + describe(r));
  return PutResult::Failed;
}

std::unique_ptr<ObjectWriter> S3ObjectStore::begin_put(const std::string& wid,
                                                       const std::string& name) {
  auto key = key_of(wid, name);
  auto type = content_type_of(name);
  // The sender captures this, so a writer must not outlive the store.
  return std::make_unique<S3Writer>([this, key, type](const FileBody& f, const std::string& md5) {
    return put(key, md5, type, nullptr, &f);
  });
}

// The size is fixed at open; every later read is bounded by it.
std::unique_ptr<ObjectReader> S3ObjectStore::open(const std::string& wid, const std::string& name) {
  auto n = size(wid, name);
  if (!n) return nullptr;
  return std::make_unique<S3Reader>(*this, key_of(wid, name), *n);
}

PutResult S3ObjectStore::put_bytes(const std::string& wid, const std::string& name,
                                   const std::string& bytes, bool replace) {
  auto key = key_of(wid, name);
  // With replace false, an object that already exists is reported by a HEAD made before the PUT,
  // and nothing is sent.
  if (!replace && size(wid, name)) return PutResult::AlreadyExists;
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return put(key, b64(md5_hex_to_bytes(md5.hex_digest())), content_type_of(name), &bytes, nullptr);
}

void S3ObjectStore::remove(const std::string& wid, const std::string& name) {
  S3Client::Request req;
  req.method = "DELETE";
  req.key = key_of(wid, name);
  auto r = call(req);
  // 404 counts as done, so deleting an object that is already gone succeeds.
  if (r.status / 100 != 2 && r.status != 404) refused(r, "deleting " + req.key);
}

// With folders set, the delimiter "/" groups keys into CommonPrefixes instead of Contents. Pages
// are fetched while IsTruncated is "true", and a Contents entry without a Size counts as 0.
S3ObjectStore::Listing S3ObjectStore::list_keys(const std::string& prefix, bool folders) {
  Listing out;
  std::string token;
  do {
    S3Client::Request req;
    req.query = {{"list-type", "2"}, {"prefix", prefix}};
    if (folders) req.query.emplace_back("delimiter", "/");
    if (!token.empty()) req.query.emplace_back("continuation-token", token);
    auto r = call(req);
    if (r.status != 200) refused(r, "a listing of " + (prefix.empty() ? "the bucket" : prefix));
    for (auto& item : xml_all(r.body, "Contents")) {
      auto size = xml_first(item, "Size");
      out.objects.push_back({xml_first(item, "Key"), size.empty() ? 0 : std::stoll(size),
                             parse_iso_ms(xml_first(item, "LastModified"))});
    }
    for (auto& p : xml_all(r.body, "CommonPrefixes"))
      out.prefixes.push_back(xml_first(p, "Prefix"));
    token = xml_first(r.body, "IsTruncated") == "true" ? xml_first(r.body, "NextContinuationToken")
                                                       : std::string();
  } while (!token.empty());
  return out;
}

void S3ObjectStore::remove_work(const std::string& wid) {
  if (!valid_id(wid)) throw std::invalid_argument("invalid work id");
  // The whole prefix is listed before the first DELETE, and the first refusal throws, leaving any
  // later objects in place.
  for (auto& obj : list_keys(wid + "/", false).objects) {
    S3Client::Request req;
    req.method = "DELETE";
    req.key = obj.name;
    auto r = call(req);
    if (r.status / 100 != 2 && r.status != 404) refused(r, "deleting " + obj.name);
  }
}

std::vector<ObjectInfo> S3ObjectStore::list(const std::string& wid) {
  std::vector<ObjectInfo> out;
  if (!valid_id(wid)) return out;
  for (auto& obj : list_keys(wid + "/", false).objects) {
    // Strips "<wid>/"; the remainders that valid_object_key rejects are left out.
    auto name = obj.name.substr(wid.size() + 1);
    if (valid_object_key(wid, name)) out.push_back({name, obj.size, obj.mtime_ms});
  }
  return out;
}

std::vector<std::string> S3ObjectStore::works() {
  std::vector<std::string> out;
  for (auto& p : list_keys("", true).prefixes) {
    // A prefix such as "w1/" becomes "w1"; prefixes that are not valid ids are skipped.
    if (p.empty() || p.back() != '/') continue;
    p.pop_back();
    if (valid_id(p)) out.push_back(p);
  }
  return out;
}

std::optional<std::string> S3ObjectStore::stored_md5(const std::string& wid,
                                                     const std::string& name) {
  S3Client::Request req;
  req.method = "HEAD";
  req.key = key_of(wid, name);
  auto r = call(req);
  if (r.status != 200) return std::nullopt;
  auto etag = r.header("etag");
  // Quotes are stripped and the value is lower-cased. A non-200 reply, or an ETag that valid_md5
  // rejects, gives nullopt.
  etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
  for (auto& c : etag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!valid_md5(etag)) return std::nullopt;
  return etag;
}

std::optional<std::string> S3ObjectStore::presign_put(const std::string& wid,
                                                      const std::string& name,
                                                      const std::string& content_md5,
                                                      int64_t ttl_ms) {
  // content-md5 is one of the signed headers, so the upload must carry exactly this digest.
  return client_.presign("PUT", key_of(wid, name), {{"content-md5", content_md5}},
                         ttl_seconds(ttl_ms));
}

std::optional<std::string> S3ObjectStore::presign_get(const std::string& wid,
                                                      const std::string& name, int64_t ttl_ms) {
  return client_.presign("GET", key_of(wid, name), {}, ttl_seconds(ttl_ms));
}

}  // namespace kvc

#pragma once
// Signed requests to an S3-compatible object store over libcurl, and the pre-signed addresses
// handed to clients. The secret key stays in this object: it is never logged or put in errors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "config.hpp"
#include "sigv4.hpp"

namespace kvc {

struct S3Reply {
  long status = 0;    // 0: no answer at all, see `error`
  std::string error;  // the transport's own description when there was no answer
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string header(const std::string& name) const;
  std::string code() const;  // <Code> of an error body; empty when none
};

// An upload body taken from an open file, from its start.
struct FileBody {
  int fd = -1;
  int64_t size = 0;
};

class S3Client {
 public:
  // now_ms: the wall clock requests are dated by (corrected by set_clock_offset).
  S3Client(S3Config cfg, std::function<int64_t()> now_ms);

  struct Request {
    std::string method = "GET";
    std::string key;  // object key; empty for the bucket itself
    sigv4::Pairs query;
    sigv4::Pairs headers;
    const std::string* body = nullptr;
    const FileBody* file = nullptr;
    // GET only: the body is handed here instead of collected (returns false to stop).
    std::function<bool(const char*, size_t)> sink;
  };
  S3Reply send(const Request& req) const;

  // A pre-signed address; the client must send every header of `signed_headers` as given.
  std::string presign(const std::string& method, const std::string& key,
                      const sigv4::Pairs& signed_headers, int64_t ttl_s) const;

  void set_clock_offset(int64_t ms) { offset_ms_ = ms; }
  int64_t clock_offset() const { return offset_ms_; }
  int64_t now_ms() const { return now_ms_() + offset_ms_; }
  const S3Config& config() const { return cfg_; }
  std::string where() const;  // endpoint and bucket, for messages

 private:
  std::string host() const;                           // the Host header, as HTTP clients send it
  std::string path_of(const std::string& key) const;  // encoded
  std::string origin() const;                         // scheme://host[:port]

  S3Config cfg_;
  std::string scheme_, endpoint_host_;  // endpoint_host_ with a port unless the default one
  sigv4::Credentials creds_;
  std::function<int64_t()> now_ms_;
  std::atomic<int64_t> offset_ms_{0};
};

// XML helpers for S3 answers: the inner texts of every <tag>…</tag>, entities decoded.
std::vector<std::string> xml_all(const std::string& xml, const std::string& tag);
std::string xml_first(const std::string& xml, const std::string& tag);

}  // namespace kvc

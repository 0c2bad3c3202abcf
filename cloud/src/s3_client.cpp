/*
 * Talks to an S3-compatible object store over libcurl and signs each request with SigV4. The
 * constructor parses the endpoint once into scheme and host. host, origin and path_of then place
 * the bucket either as a subdomain or as the first path segment, for presigned URLs and direct
 * requests alike. send hands a Transfer to the curl callbacks, which fill an S3Reply with status,
 * lowercased headers and either the body or the caller's sink. Transport failures come back as
 * status 0 with an error text.
 */
#include "s3_client.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace kvc {

namespace {

struct CurlGlobal {
  // Being a function-local static in thread_handle, this runs once per process, before any handle
  // is created.
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// One handle per thread: a reset handle keeps its connections, so the requests of one worker
// reuse them instead of connecting (and shaking hands) every time.
CURL* thread_handle() {
  static CurlGlobal global;
  struct Handle {
    CURL* h = curl_easy_init();
    ~Handle() { curl_easy_cleanup(h); }
  };
  thread_local Handle handle;
  // Reset clears every option left by the previous request, so send has to set everything it needs
  // again, while the handle's connection cache is kept.
  curl_easy_reset(handle.h);
  return handle.h;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

struct Transfer {
  S3Reply* reply;
  const std::function<bool(const char*, size_t)>* sink;
  const std::string* body;
  const FileBody* file;
  int64_t sent = 0;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  // Example: "HTTP/1.1 206 Partial Content" stores "206" under the pseudo-header ":status"; send
  // erases it after reading the final code from curl.
  if (line.rfind("HTTP/", 0) == 0) {
    t->reply->headers.clear();  // a new answer (after 100 Continue or a redirect)
    // The status is needed before the body arrives, to tell data from an error text.
    if (auto sp = line.find(' '); sp != std::string::npos)
      t->reply->headers[":status"] = line.substr(sp + 1, 3);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // Names are lowercased so S3Reply::header can look them up case-insensitively; a repeated
    // header keeps only its last value. The blank line that ends the headers has no colon and is
    // skipped.
    t->reply->headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  // When the sink returns false, this returns 0 and curl stops with a write error; send still
  // keeps that reply as an answer, because its status is already known.
  auto* t = static_cast<Transfer*>(user);
  // Error answers are always collected, whatever the caller wanted done with the bytes.
  if (t->sink && *t->sink && t->reply->headers[":status"].starts_with('2'))
    return (*t->sink)(data, size * n) ? size * n : 0;
  // Non-2xx answers, and 2xx answers when there is no sink, collect in reply.body.
  t->reply->body.append(data, size * n);
  return size * n;
}

size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t want = size * n;
  if (t->file) {
    const int64_t left = t->file->size - t->sent;
    if (left <= 0) return 0;
    ssize_t got = ::pread(t->file->fd, buf, std::min<int64_t>(left, want), t->sent);
    // A failed read, or end of file before the declared size, aborts the upload rather than
    // sending a body shorter than the declared size.
    if (got <= 0) return CURL_READFUNC_ABORT;
    t->sent += got;
    return static_cast<size_t>(got);
  }
  // In-memory bodies are copied in chunks no larger than curl asks for; returning 0 once sent
  // reaches the size ends the upload.
  const size_t left = t->body->size() - static_cast<size_t>(t->sent);
  const size_t k = std::min(left, want);
  std::copy_n(t->body->data() + t->sent, k, buf);
  t->sent += static_cast<int64_t>(k);
  return k;
}

std::string decode_entities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (auto& [name, c] : kEntities) {
      // compare clamps its length at the end of s, so a trailing "&am" does not match and the
      // ampersand is kept as it is; "&lt;b&gt;" becomes "<b>".
      if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
        out += c;
        i += std::char_traits<char>::length(name) - 1;
        done = true;
        break;
      }
    }
    if (!done) out += '&';
  }
  return out;
}

}  // namespace

std::vector<std::string> xml_all(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  // Tags are matched literally, so a tag with attributes is not found, and nested tags of the same
  // name end at the first closing tag; an unclosed tag stops the scan.
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    auto end = xml.find(close, at);
    if (end == std::string::npos) break;
    out.push_back(decode_entities(xml.substr(at, end - at)));
    at = end + close.size();
  }
  return out;
}

std::string xml_first(const std::string& xml, const std::string& tag) {
  auto all = xml_all(xml, tag);
  return all.empty() ? std::string() : all.front();
}

std::string S3Reply::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string S3Reply::code() const {
  return xml_first(body, "Code");
}

S3Client::S3Client(S3Config cfg, std::function<int64_t()> now_ms)
    : cfg_(std::move(cfg)), now_ms_(std::move(now_ms)) {
  auto sep = cfg_.endpoint.find("://");
  if (sep == std::string::npos)
    throw std::runtime_error("objectStore: endpoint needs http:// or https://");
  scheme_ = lower(cfg_.endpoint.substr(0, sep));
  endpoint_host_ = lower(cfg_.endpoint.substr(sep + 3));
  while (!endpoint_host_.empty() && endpoint_host_.back() == '/') endpoint_host_.pop_back();
  if (scheme_ != "http" && scheme_ != "https")
    throw std::runtime_error("objectStore: endpoint needs http:// or https://");
  // The host must work both as the URL prefix and as the signed host header, so paths, queries,
  // userinfo and spaces are refused.
  if (endpoint_host_.empty() || endpoint_host_.find_first_of("/?#@ ") != std::string::npos)
    throw std::runtime_error("objectStore: endpoint must be scheme://host[:port], nothing more");
  // Clients leave the default port out of the Host header; the signature must do the same.
  const std::string default_port = scheme_ == "https" ? ":443" : ":80";
  if (endpoint_host_.ends_with(default_port))
    endpoint_host_.resize(endpoint_host_.size() - default_port.size());
  creds_ = {cfg_.access_key, cfg_.secret_key, cfg_.region, "s3"};
}

std::string S3Client::host() const {
  return cfg_.path_style ? endpoint_host_ : cfg_.bucket + "." + endpoint_host_;
}

std::string S3Client::origin() const {
  return scheme_ + "://" + host();
}

std::string S3Client::path_of(const std::string& key) const {
  const std::string k = sigv4::uri_encode(key, false);
  // In virtual-hosted style the bucket is in the host, so the path is the key alone; an empty key
  // gives "/".
  if (!cfg_.path_style) return "/" + k;
  const std::string bucket = "/" + sigv4::uri_encode(cfg_.bucket, true);
  return key.empty() ? bucket : bucket + "/" + k;  // the bucket itself without a trailing slash
}

std::string S3Client::where() const {
  return "bucket \"" + cfg_.bucket + "\" at " + cfg_.endpoint;
}

std::string S3Client::presign(const std::string& method, const std::string& key,
                              const sigv4::Pairs& signed_headers, int64_t ttl_s) const {
  sigv4::Pairs headers = signed_headers;
  headers.emplace_back("host", host());
  const auto path = path_of(key);
  return origin() + path + "?" +
         sigv4::presign_query(creds_, method, path, headers, now_ms() / 1000, ttl_s);
}

S3Reply S3Client::send(const Request& req) const {
  S3Reply reply;
  const auto path = path_of(req.key);
  // A file body is streamed and signed as unsigned payload instead of being hashed first; a
  // request without a body signs the hash of the empty string.
  const std::string payload = req.body   ? sigv4::sha256_hex(*req.body)
                              : req.file ? sigv4::kUnsignedPayload
                                         : sigv4::sha256_hex("");
  sigv4::Pairs headers = req.headers;
  headers.emplace_back("host", host());
  headers.emplace_back("x-amz-date", sigv4::amz_date(now_ms() / 1000));
  headers.emplace_back("x-amz-content-sha256", payload);
  const auto auth = sigv4::authorization(creds_, req.method, path, req.query, headers, payload);
  const auto query = sigv4::canonical_query(req.query);

  CURL* h = thread_handle();
  curl_slist* list = nullptr;
  for (auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  list = curl_slist_append(list, ("Authorization: " + auth).c_str());
  // The empty Expect: header stops curl from sending Expect: 100-continue and waiting for the
  // interim answer before it uploads.
  list = curl_slist_append(list, "Expect:");
  // owned frees the list on every return path; curl needs the list only while curl_easy_perform
  // runs.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);

  Transfer t{&reply, &req.sink, req.body, req.file};
  const std::string url = origin() + path + (query.empty() ? "" : "?" + query);
  char err[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // A store that stops answering is given up after 30 s without progress, however large the body.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method == "PUT") {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    const int64_t size = req.file ? req.file->size : req.body ? int64_t(req.body->size()) : 0;
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    static const std::string empty;
    // A PUT without a body still needs a source for on_read, which reads from t.body whenever no
    // file is set; the empty static string serves that.
    if (!req.body && !req.file) t.body = &empty;
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  // A write error after a status line means the sink stopped the download; that reply is returned
  // with its real status, not as a transport failure.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && reply.headers.count(":status"))) {
    reply.status = 0;
    reply.error = err[0] ? err : curl_easy_strerror(rc);
    return reply;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.headers.erase(":status");
  return reply;
}

}  // namespace kvc

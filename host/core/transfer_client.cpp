#include "transfer_client.hpp"

#include <openssl/ssl.h>

#include <mutex>

#include "textutil.hpp"
#include "transfer_cancel.hpp"

namespace kv::transfer {

namespace {

std::mutex settings_mutex;
ClientSettings current_settings;

// Trust what OpenSSL trusts by default: the system store, or SSL_CERT_FILE / SSL_CERT_DIR when
// set, as for every other OpenSSL program (libcurl would otherwise pin its build-time bundle).
CURLcode use_default_trust(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace

ClientSettings client_settings() {
  std::lock_guard lock(settings_mutex);
  return current_settings;
}

void set_client_settings(const ClientSettings& settings) {
  std::lock_guard lock(settings_mutex);
  current_settings = settings;
}

Client::Client(const std::string* cancel_id) : cancel_id_(cancel_id), settings_(client_settings()) {
  const CurlApi* curl = curl_api();
  if (!curl) {
    setup_error_ = curl_load_error();
    return;
  }
  curl_ = curl->easy_init();
  if (!curl_) {
    setup_error_ = "failed to initialise the HTTP client";
    return;
  }
  const auto set = [this](CURLoption opt, auto value) {
    const CURLcode rc = curl_api()->easy_setopt(curl_, opt, value);
    if (rc != CURLE_OK && setup_error_.empty()) setup_error_ = curl_api()->easy_strerror(rc);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, settings_.max_redirects);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &use_default_trust);
  set(CURLOPT_HEADERFUNCTION, &Client::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Client::on_write);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &Client::on_progress);
  set(CURLOPT_XFERINFODATA, this);
  // libcurl's default "Accept: */*" is not something the request needs.
  add_header("Accept:");
}

Client::~Client() {
  if (curl_) curl_api()->easy_cleanup(curl_);
  if (headers_) curl_api()->slist_free_all(headers_);
}

void Client::add_header(const std::string& line) {
  if (!curl_) return;  // the client could not be set up; setup_error() says why
  curl_slist* next = curl_api()->slist_append(headers_, line.c_str());
  if (!next) {
    if (setup_error_.empty()) setup_error_ = "out of memory";
    return;
  }
  headers_ = next;
}

CURLcode Client::perform(const std::string& url, ResponseHandlers handlers) {
  handlers_ = std::move(handlers);
  // A NUL would cut the address short without anyone noticing; an empty one is refused.
  const bool url_ok = url.find('\0') == std::string::npos;
  curl_api()->easy_setopt(curl_, CURLOPT_URL, url_ok ? url.c_str() : "");
  curl_api()->easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  last_byte_ = std::chrono::steady_clock::now();
  return curl_api()->easy_perform(curl_);
}

std::string Client::description(CURLcode code) const {
  if (stalled_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.stall_timeout);
    return "no data received for " + std::to_string(seconds.count()) + " seconds";
  }
  if (error_buffer_[0] != '\0') return error_buffer_;
  return curl_api()->easy_strerror(code);
}

long Client::status() const {
  long code = 0;
  curl_api()->easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<std::uint64_t> Client::content_length() const {
  curl_off_t length = -1;
  if (curl_api()->easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::string Client::content_type() const {
  const char* type = nullptr;
  curl_api()->easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
  return type ? type : "";
}

std::string Client::header(const char* name) const {
  curl_header* h = nullptr;
  if (curl_api()->easy_header(curl_, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return "";
  return h->value ? h->value : "";
}

bool Client::header_line(std::string_view line) {
  header_bytes_ += line.size();
  if (final_response_) return true;  // trailers of a chunked body
  if (istarts_with(line, "http/")) {
    redirect_block_ = false;
  } else if (istarts_with(line, "location:")) {
    redirect_block_ = true;
  } else if (line == "\r\n" || line == "\n") {
    // The end of one response's headers. Interim (1xx) answers and redirects that libcurl is
    // about to follow are not the answer to the request.
    const long code = status();
    const bool followed = redirect_block_ && code >= 300 && code < 400;
    if (code >= 200 && !followed) {
      final_response_ = true;
      if (handlers_.on_response) return handlers_.on_response();
    }
  }
  return true;
}

std::size_t Client::on_header(char* data, std::size_t size, std::size_t n, void* self) {
  const std::size_t len = size * n;
  return static_cast<Client*>(self)->header_line({data, len}) ? len : 0;
}

std::size_t Client::on_write(char* data, std::size_t size, std::size_t n, void* self) {
  auto* client = static_cast<Client*>(self);
  const std::size_t len = size * n;
  if (!client->handlers_.on_body) return len;
  return client->handlers_.on_body({data, len}) ? len : CURL_WRITEFUNC_ERROR;
}

int Client::on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  // libcurl calls this about once a second even when nothing arrives, so both checks below
  // work on a stalled connection, where no read ever returns.
  auto* client = static_cast<Client*>(self);
  if (client->cancel_id_ && is_cancelled(*client->cancel_id_)) return 1;
  const auto now = std::chrono::steady_clock::now();
  const auto seen =
      client->header_bytes_ + static_cast<std::uint64_t>(dlnow) + static_cast<std::uint64_t>(ulnow);
  if (seen != client->bytes_seen_) {
    client->bytes_seen_ = seen;
    client->last_byte_ = now;
  } else if (now - client->last_byte_ >= client->settings_.stall_timeout) {
    client->stalled_ = true;
    return 1;
  }
  return 0;
}

}  // namespace kv::transfer

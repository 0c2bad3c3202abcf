// One HTTP client per transfer command: libcurl set up the same way for every call, with the
// waits, limits and buffer sizes of the transfer service in one block.
#pragma once

#include "curl_lazy.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::transfer {

struct ClientSettings {
  std::chrono::milliseconds connect_timeout{20'000};
  // No overall timeout: a transfer may take as long as data keeps flowing. A connection that
  // delivers no byte for this long is dead, and must not hold the page's transfer queue for ever.
  std::chrono::milliseconds stall_timeout{60'000};
  long max_redirects = 10;
};

// The settings every new client takes. Only tests change them, to keep their waits short.
ClientSettings client_settings();
void set_client_settings(const ClientSettings& settings);

// libcurl's receive buffer: several socket reads' worth per call, so fast links cost fewer
// system calls.
inline constexpr long kReceiveBuffer = 128 * 1024;
// Bytes of a file transfer's data stream handled per step (one cancellation check, one write):
// a whole receive buffer, since on a fast link small writes cost the host more than the bytes.
inline constexpr std::size_t kChunkSize = static_cast<std::size_t>(kReceiveBuffer);
// libcurl's send buffer for uploads.
inline constexpr long kSendBuffer = 64 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{150};

// What a request does with its answer. `on_response` runs once, when the headers of the final
// response (after redirects) have arrived; `on_body` gets that response's body piece by piece.
// Either stops the transfer by returning false.
struct ResponseHandlers {
  std::function<bool()> on_response;
  std::function<bool(std::string_view)> on_body;
};

class Client {
 public:
  // With `cancel_id`, cancelling that transfer stops the client within about a second, even
  // while the connection is stalled and no read returns.
  explicit Client(const std::string* cancel_id = nullptr);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Empty when the client is ready; otherwise why it could not be set up.
  const std::string& setup_error() const { return setup_error_; }
  CURL* handle() const { return curl_; }

  // A request header line, "Name: value"; "Name:" removes a header libcurl would add.
  void add_header(const std::string& line);

  CURLcode perform(const std::string& url, ResponseHandlers handlers);

  // The client's own description of a failure.
  std::string description(CURLcode code) const;
  // True once the final response's headers arrived: a failure after that is a body failure.
  bool has_response() const { return final_response_; }
  long status() const;
  std::optional<std::uint64_t> content_length() const;
  std::string content_type() const;
  // The value of a header of the final response, empty when it has none.
  std::string header(const char* name) const;

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
  bool header_line(std::string_view line);

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string setup_error_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  const std::string* cancel_id_;
  ClientSettings settings_;
  ResponseHandlers handlers_;

  bool final_response_ = false;
  bool redirect_block_ = false;
  bool stalled_ = false;
  std::uint64_t header_bytes_ = 0;
  std::uint64_t bytes_seen_ = 0;
  std::chrono::steady_clock::time_point last_byte_;
};

}  // namespace kv::transfer
